#pragma once

#include <QString>

#include <optional>

namespace cvl {

// Whether this process runs under the test harness: true when the environment holds
// CORVALUNE_TEST_HARNESS, whatever its value (an empty value counts). Read once, on first use,
// and kept for the life of the process; safe from any thread.
//
// Under the harness the application does nothing that reaches outside the process on its own:
// no analytics, no stored sign-in session restored, no user configuration loaded, no URL scheme
// registered, no update checks, and the QA diagnostics log goes to a temporary folder.
[[nodiscard]] bool isRunningTests();

class TestHarness {
public:
    TestHarness() = delete;

    // "CORVALUNE_TEST_HARNESS".
    static const QString kEnvironmentVariable;

    // Tests: while a scope lives, isRunningTests() answers `running`; scopes nest.
    class Override {
    public:
        explicit Override(bool running);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::optional<bool> m_previous;
    };
};

} // namespace cvl
