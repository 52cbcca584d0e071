#include "client/app/shell/scene_context.h"

#include <QQmlContext>
#include <QVariant>

#include "client/app/agent_proxy_options.h"
#include "client/app/shell/proxy.h"
#ifdef LC_HAVE_SKIN
#include "client/skin/skin.h"
#endif

namespace scene_context {

void setCommonProperties(QQmlContext* context, QObject* view) {
#ifdef LC_HAVE_SKIN
  context->setContextProperty("skin", Skin::instance());
#else
  context->setContextProperty("skin", QVariant::fromValue<QObject*>(nullptr));
#endif
  context->setContextProperty("agentOptions", AgentProxyOptions::instance());
  context->setContextProperty("widget", view);
  context->setContextProperty("proxy", Proxy::instance());
}

void setSkinValues(QQmlContext* context) {
#ifdef LC_HAVE_SKIN
  const auto values = Skin::instance()->getSkinHash();
  for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    context->setContextProperty(it.key(), it.value());
#else
  Q_UNUSED(context);
#endif
}

void followSkin(QObject* receiver, const char* slot) {
#ifdef LC_HAVE_SKIN
  QObject::connect(Skin::instance(), SIGNAL(skinChanged()), receiver, slot);
#else
  Q_UNUSED(receiver);
  Q_UNUSED(slot);
#endif
}

}  // namespace scene_context
