#pragma once
// GoogleTest glue for the appsvc test doubles; included by test programs only (it needs gtest).
#include <appsvc/messagebox.h>

#include <gtest/gtest.h>

#include <string>

// A failure sink that fails the running test with the double's complaint: an unscripted question,
// or an expected one never asked.
inline FScriptedMessageBox::FailureSink GTestFailureSink() {
    return [](const std::string& what) { ADD_FAILURE() << what; };
}
