#pragma once
// Hits of the contact search form: their model and the window object
// (type 9) that receives the answers and adds or shows a found person.

#include <QAbstractListModel>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

class SearchContactResultModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    ContactTypeRole = 256,
    AccountRole,
    FullAccountRole,
    PhoneRole,
    EmailRole,
    FullNameRole,
    CountryRole,
    CityRole,
    NickNameRole,
    AvatarRole,
    InListRole,
    OnlineRole,
  };

  explicit SearchContactResultModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& = QModelIndex()) const override { return hits_.size(); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setContactList(const gui::SearchContactList& hits);
  static QString getStringContactType(int type);
  // Country and city joined by a comma, cut to 27 characters and "..."
  // past 30.
  Q_INVOKABLE static QString placeLine(const QString& country, const QString& city);

 public slots:
  void clear();

 signals:
  void changed();

 private:
  gui::SearchContactList hits_;
};

class SearchContactResultWindow : public AgentWindow {
  Q_OBJECT
  Q_PROPERTY(QString resultText READ resultText NOTIFY changed)

 public:
  SearchContactResultWindow();
  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }

  void setContext(BaseDeclarativeView* view);
  QString resultText() const;
  SearchContactResultModel* model() const { return model_; }

  Q_INVOKABLE void add(QString contact);
  Q_INVOKABLE void profile(QString contact);

 signals:
  void changed();

 private slots:
  void setSearchResult(QString account, gui::SearchContactList info);

 private:
  SearchContactResultModel* model_;
};
