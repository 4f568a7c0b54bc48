// SPDX-License-Identifier: MIT
#include "apply/work_observer.h"

namespace VELKIndexUtils {

namespace {

// Set only by a program that shows the work (the command), before it calls
// the library; never by the library itself.
WorkObserverFunction observerFunction = nullptr;
void* observerContext = nullptr;

}  // namespace

void setWorkObserver(WorkObserverFunction observer, void* context)
{
    observerFunction = observer;
    observerContext = context;
}

bool workObserved()
{
    return observerFunction != nullptr;
}

void tellWorkObserver(const WorkEvent& event)
{
    if (observerFunction != nullptr) {
        observerFunction(observerContext, event);
    }
}

}  // namespace VELKIndexUtils
