// The plain notification event of the framework's components.
#pragma once

#include <functional>

#include "platform/sysutils/TObject.h"

namespace vcl {

// A handler bound to an object; may be empty, so test before calling.
using TNotifyEvent = std::function<void(sysutils::TObject* Sender)>;

}  // namespace vcl
