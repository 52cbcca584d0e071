/*
 * Runs the service's appointment page and links it with the client in two ways. A clicked
 * conference link leads, after a question to the user, to the start action. A submitted form is
 * kept in pending_ while watched_ holds its reply; on success the jid goes to awaited_ and the
 * agent is asked for the conference list. takeListed then adds the conference from that list, so
 * nothing in the form becomes an entry directly.
 */
#include "client/conferences/web/appointment_page.h"

#include <QDebug>
#include <QMessageBox>
#include <QTimer>
#include <QWebFrame>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"

AppointmentPage::AppointmentPage(QWebView* view, QObject* parent)
    : ServicePage(QStringLiteral("AppointmentPage"), true, parent), view_(view) {
  connect(this, &QWebPage::loadFinished, this, &AppointmentPage::onLoadFinished);
  connect(network(), &QNetworkAccessManager::finished, this, &AppointmentPage::replyfinished);
  connect(network(), &ServiceNetworkManager::servicePost, this, &AppointmentPage::OnFormSubmitted);
  if (AgentApi* agent = agentApi())
    connect(agent, &AgentApi::notifyConferenceList, this, &AppointmentPage::takeListed);
}

AppointmentPage::~AppointmentPage() = default;

// Has to give the same jid as the agent's list, since getConference and awaited_ are matched
// against it.
QString AppointmentPage::conferenceJid(const QString& confid) {
  AgentOptions* options = AgentOptions::instance();
  return confid + options->getOption(QStringLiteral("options.conference.jid_suffix")).toString() + '@' +
         options->getOption(QStringLiteral("connection.domain")).toString();
}

bool AppointmentPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                              NavigationType type) {
  logNavigation(frame, request, type, QString());
  const QUrl url = request.url();
  if (url.scheme().compare(QLatin1String("parlavo"), Qt::CaseInsensitive) != 0)
    return QWebPage::acceptNavigationRequest(frame, request, type);
  // Only the user's own click on a link of the service's page enters.
  const bool clicked = type == NavigationTypeLinkClicked && frame && frame == mainFrame() &&
                       isServicePage(frame) && inUserInput();
  const QUrlQuery query(url);
  const QString conf = query.queryItemValue(QStringLiteral("conf"), QUrl::FullyDecoded);
  const QString password = query.queryItemValue(QStringLiteral("pwd"), QUrl::FullyDecoded);
  // While one question is pending, further links are dropped rather than queued.
  if (!clicked || conf.isEmpty() || asking_) {
    qDebug().noquote() << "AppointmentPage: conference link ignored, not a click on the service's page";
    return false;
  }
  // Set before the timer runs, so a second click in between is already ignored.
  asking_ = true;
  // Asked after the engine's navigation check has returned.
  QTimer::singleShot(0, this, [this, conf, password] { askToEnter(conf, password); });
  return false;
}

void AppointmentPage::askToEnter(const QString& conf, const QString& password) {
  QString name = QStringLiteral("\"%1\"").arg(conf);
  // The topic comes from the client's own list, not from the link; without one the question shows
  // just the id.
  if (Conference* listed = ConferenceListModel::instance()->getConference(conferenceJid(conf)))
    if (!listed->getTopic().isEmpty()) name = QStringLiteral("\"%1\" (%2)").arg(listed->getTopic(), conf);
  const QString question = tr("Enter the conference %1?").arg(name);
  const bool yes = confirm_ ? confirm_(question)
                            : QMessageBox::question(view_, tr("Start conference"), question,
                                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  // Cleared only after the answer, because the message box runs its own event loop, in which the
  // page can still receive clicks.
  asking_ = false;
  if (!yes) return;
  Action* start = AgentActions::instance()->startConf;
  if (!start) return;
  // Both properties are set before trigger, which calls the connected handlers at once.
  start->setProperty("id", conf);
  start->setProperty("pass", password);
  start->trigger();
  emit confSelected();
}

// Follows one submission at a time: a newer form replaces the pending one, and a form without a
// task ends the wait without starting another.
void AppointmentPage::OnFormSubmitted(const QNetworkRequest&, QNetworkReply* reply, const QByteArray& body) {
  if (body.isEmpty() || !reply) return;
  const int nul = body.indexOf('\0');
  // In form encoding a plus stands for a space, which QUrlQuery does not convert. It is replaced
  // before parsing, while a real plus is still written %2B: "a+b%2Bc" becomes "a b+c".
  pending_.reset(new QUrlQuery(QString::fromUtf8(nul < 0 ? body : body.left(nul)).replace('+', ' ')));
  if (watched_) watched_->disconnect(this);
  watched_ = nullptr;
  if (pending_->queryItemValue(QStringLiteral("task")).isEmpty()) {
    pending_.reset();
    return;
  }
  watched_ = reply;
  connect(reply, &QNetworkReply::finished, this, &AppointmentPage::submited);
  connect(reply, &QNetworkReply::errorOccurred, this, &AppointmentPage::submitError);
}

void AppointmentPage::submitError(QNetworkReply::NetworkError) {
  // An error of a reply that is no longer watched must not drop the newer form.
  if (sender() && sender() != watched_) return;
  // finished still follows the error, and submited then stops at the empty pending_.
  pending_.reset();
}

void AppointmentPage::submited() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  disconnect(reply, &QNetworkReply::finished, this, &AppointmentPage::submited);
  if (reply != watched_) return;
  watched_ = nullptr;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A reply without an HTTP status reads as 0 and is dropped here, as is a redirect such as 302.
  if (status < 200 || status > 299 || reply->error() != QNetworkReply::NoError || !pending_) return;
  const QString confid = pending_->queryItemValue(QStringLiteral("confid"), QUrl::FullyDecoded);
  pending_.reset();
  if (confid.isEmpty()) return;
  const QString jid = conferenceJid(confid);
  // A conference already listed or already awaited causes no second request.
  if (ConferenceListModel::instance()->getConference(jid) || awaited_.contains(jid)) return;
  // The entry comes from the service's own list, not from the form.
  awaited_ << jid;
  qDebug().noquote() << "AppointmentPage: conference" << jid << "scheduled, waiting for the service's list";
  if (AgentApi* agent = agentApi()) agent->requestConferenceList();
}

void AppointmentPage::takeListed(const gui::ConferenceInfoList& conferences) {
  ConferenceListModel* list = ConferenceListModel::instance();
  for (const gui::ConferenceInfo& info : conferences) {
    // removeAll returns 0 for a conference nobody waits for, which is skipped. A jid missing from
    // this list stays awaited for the next one.
    if (!awaited_.removeAll(info.jid)) continue;
    Conference* conf = list->getConference(info.jid);
    // The conference may have been listed by now; then the present entry is used and no duplicate
    // is added.
    if (!conf) {
      conf = new Conference(info);
      list->addConference(conf);
    }
    conf->setReminded();
  }
}
