/*
 * Turns the engine's transient messages into a QML signal, with the text as a variant map and any
 * tone but success sent as Plain.
 */
#include "app/ui/qt/messenger_adapter.h"

#include "app/ui/qt/ui_context.h"
#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

MessengerAdapter* MessengerAdapter::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().messenger());
}

void MessengerAdapter::deliver(const TransientMessage& message) {
  emit shown(ui_text_variant::of(message.text), message.tone == TransientMessage::Tone::success ? Success : Plain,
             QString::fromStdString(message.page));
}

}  // namespace talpex
