// The stored description of Form1: the settings the program is built with.
// Data alone: the form that reads it checks, as it is compiled, that every
// event it binds names one of the form's published methods.
#pragma once

#include "console/FormReader.h"

namespace Unit1 {

namespace Form1Stored {

// The form's appearance (caption "VARDEX Ver 3.1β10" and the like) is left
// out: the form is never shown. No visibility is stored, so it stays hidden.
inline constexpr StoredProperty kForm1[] = {
    {"OnCreate", MethodName{"FormCreate"}},
};

inline constexpr StoredProperty kRezUrav1[] = {
    {"TimeOut", 8000},  // ticks of 100 ms
    {"ServerMode", false},
    {"TargetPort", 0},
    {"SelfPort", 0},
    {"ErrorNumber", 0},
    {"onReceive", MethodName{"RezUrav1Receive"}},
    {"onConnect", MethodName{"RezUrav1Connect"}},
    {"onClose", MethodName{"RezUrav1Close"}},
};

inline constexpr StoredProperty kTimer1[] = {
    {"Enabled", false},
    {"Interval", 5000},  // ms
    {"OnTimer", MethodName{"Timer1Timer"}},
};

// The socket component comes first: it is created before the timer.
inline constexpr StoredComponent kComponents[] = {
    {"RezUrav1", "VOduRude", kRezUrav1},
    {"Timer1", "TTimer", kTimer1},
};

inline constexpr StoredForm kDescription{kForm1, kComponents};

}  // namespace Form1Stored

constexpr const StoredForm& Form1Description() { return Form1Stored::kDescription; }

}  // namespace Unit1
