#pragma once
// The message a test expects an action to fail with.
#include <string>
#include <utility>

namespace kelmora {

// Runs action and returns the message of the exception of type E it raises
// ("<no exception>" when it raises none).
template <class E, class F>
std::string FailureOf(F&& action) {
    try {
        std::forward<F>(action)();
    } catch (const E& e) {
        return e.Message();
    }
    return "<no exception>";
}

} // namespace kelmora
