#pragma once
// Context every scene view gives its scenes: the skin object and its values,
// the option properties and the facade.

class QObject;
class QQmlContext;

namespace scene_context {

// Sets "skin", "agentOptions", "proxy" and "widget" (= view) on context.
void setCommonProperties(QQmlContext* context, QObject* view);
// Every entry of the skin's value hash becomes a property of the same name.
void setSkinValues(QQmlContext* context);
// Connects the skin's change signal to receiver's slot (SLOT() text).
void followSkin(QObject* receiver, const char* slot);

}  // namespace scene_context
