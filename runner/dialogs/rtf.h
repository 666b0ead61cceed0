// Reading the game information's document: rich text (RTF) or plain text.
#pragma once

#include <string>

#include "platform/forms/info_form.h"

namespace kv::dialogs {

platform::RichDocument ReadDocument(const std::string& text);

}  // namespace kv::dialogs
