// SPDX-License-Identifier: MIT
// A hook through which a program that runs the library sees each line the
// library sends to the system log, as the system log gets it (the command
// shows them on standard error). Internal: not exported but to the command.
//
// No observer is set in the library's own use: a line then costs one test
// of a null pointer more than the syslog call. The observer is called on
// the thread that logs, before syslog is; it must not call back into the
// library.
#ifndef VELK_LOG_LINE_OBSERVER_H
#define VELK_LOG_LINE_OBSERVER_H

namespace VELKIndexUtils::logmsg {

// `line` is the whole message, without a final newline; it lives for the
// call only.
using LogLineObserverFunction = void (*)(void* context, const char* line);

// Sets the observer (null: none) and the context it is called with.
void setLogLineObserver(LogLineObserverFunction observer, void* context);

}  // namespace VELKIndexUtils::logmsg

#endif  // VELK_LOG_LINE_OBSERVER_H
