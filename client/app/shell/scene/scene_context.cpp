#include "client/app/shell/scene/scene_context.h"

#include <QQmlContext>
#include <QVariant>

#include "client/app/agent_proxy_options.h"
#include "client/app/shell/scene/proxy.h"
#include "client/skin/skin.h"

namespace scene_context {

void setCommonProperties(QQmlContext* context, QObject* view) {
  context->setContextProperty("skin", Skin::instance());
  context->setContextProperty("agentOptions", AgentProxyOptions::instance());
  context->setContextProperty("widget", view);
  context->setContextProperty("proxy", Proxy::instance());
}

void setSkinValues(QQmlContext* context) {
  // The selected skin's values, so that a new skin reaches every scene.
  const auto values = Skin::instance()->getEffectiveHash();
  for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    context->setContextProperty(it.key(), it.value());
}

void followSkin(QObject* receiver, const char* slot) {
  QObject::connect(Skin::instance(), SIGNAL(skinChanged()), receiver, slot);
}

}  // namespace scene_context
