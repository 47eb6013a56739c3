#pragma once
// The scope-guard idiom of the library: qScopeGuard (QScopeGuard) runs the clean-up of a scope,
// on every way out. A clean-up that calls views or pumps messages must not do so while an
// exception passes through (a second exception there ends the program): it takes a
// TUnwindWatch at the start of the scope and asks it.
//
//     const TUnwindWatch unwind;
//     const auto finally = qScopeGuard([&] {
//         RestoreState();           // always
//         if (!unwind.Unwinding())
//             UpdateTheView();      // only on a normal way out
//     });

#include <QScopeGuard>

#include <exception>

namespace kiv {

class TUnwindWatch {
public:
    TUnwindWatch() : FAtStart(std::uncaught_exceptions()) {}
    // True while an exception thrown after construction passes through the scope.
    bool Unwinding() const { return std::uncaught_exceptions() > FAtStart; }

private:
    int FAtStart;
};

} // namespace kiv
