/*
 * Holds the look-and-feel values and keeps them in step with the agent. A skin is chosen by name,
 * through changeSkin() or an option change, and the name is passed to the agent; the values arrive
 * separately through the agent's setSkin signal. setSkin() stores them and signals the scenes to
 * read again. Lookups try skinValues first, then the defaults filled in by the constructor.
 */
#include "client/skin/skin.h"

#include <QCoreApplication>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/skin/default_images.h"
#include "client/skin/default_styles.h"
#include "client/skin/skin_resources.h"
#include "client/app/singletons.h"

Skin* Skin::instance_ = nullptr;

Skin* Skin::instance() {
  if (!instance_) {
    instance_ = new Skin;
    registerSingleton(instance_);
  }
  return instance_;
}

Skin::Skin() : QObject(QCoreApplication::instance()) {
  connect(AgentOptions::instance(), &AgentOptions::optionChanged, this, &Skin::optionChanged);
  // These connections are tried just once, here, so the agent must already exist when instance()
  // is first called.
  if (AgentApi* agent = agentApi()) {
    connect(agent, &AgentApi::setSkin, this, &Skin::setSkin);
    connect(agent, &AgentApi::setSkinList, this, &Skin::setSkinList);
  }
  // Scenes name "Calibri" and "Arial"; make them resolve to the installed
  // metric-compatible families before any scene lays out text.
  installSkinFontSubstitutes();
  fillDefaultImages(defaultValues);
  fillDefaultStyles(defaultValues);
  setFallbacks();
}

Skin::~Skin() {
  if (instance_ == this) instance_ = nullptr;
}

QVariant Skin::getValue(const QString& key) const {
  auto it = skinValues.constFind(key);
  if (it != skinValues.constEnd()) return it.value();
  return defaultValues.value(key);
}

const gui::OptionsHash& Skin::getSkinHash() const { return defaultValues; }

gui::OptionsHash Skin::getEffectiveHash() const {
  gui::OptionsHash values = defaultValues;
  // Invalid entries are passed over so that they do not hide a default.
  for (auto it = skinValues.constBegin(); it != skinValues.constEnd(); ++it)
    if (it.value().isValid()) values.insert(it.key(), it.value());
  return values;
}

QUrl Skin::getPreviewUrl(const QString& skin) const {
  // A name missing from the table yields an empty QUrl, which leads to the placeholder.
  const QUrl url = skinPreviews.value(skin);
  if (url.isValid() && !url.isEmpty()) return url;
  return skinResourceUrl(QStringLiteral("/images/skin_preview_placeholder.png"));
}

QStringList Skin::getSkinList() { return skinPreviews.keys(); }

// The tool bars are drawn by the scenes on this platform.
bool Skin::isMacosFlag() const { return false; }

bool Skin::getExtendedViewFlag() const { return extendedViewFlag_; }

void Skin::setExtendedViewFlag(bool flag) {
  extendedViewFlag_ = flag;
  emit extendedViewFlagChanged();
}

void Skin::changeSkin(const QString& name) {
  // Recorded before the request goes out, so an option change carrying the same name is dropped by
  // optionChanged() and not sent again.
  skinName = name;
  if (AgentApi* agent = agentApi()) agent->changeSkin(name);
}

void Skin::setSkin(const gui::OptionsHash& values) {
  // Replaces the whole table: a key the former skin had and this one lacks goes back to its
  // default. The store comes first because handlers of the signals below read the values.
  skinValues = values;
  emit windowBorderWidthChanged();
  emit windowRadiusChanged();
  emit buttonRadiusChanged();
  emit menuRadiusChanged();
  emit skinChanged();
  emit extendedViewFlagChanged();
}

void Skin::setSkinList(const gui::SkinPreviewHash& skins) { skinPreviews = skins; }

void Skin::optionChanged(const QString& name, const QVariant& variant) {
  if (name != QLatin1String("options.appearance.skin-name")) return;
  if (!variant.canConvert<QString>()) return;
  const QString value = variant.toString();
  if (value == skinName) return;
  skinName = value;
  if (AgentApi* agent = agentApi()) agent->changeSkin(value);
}
