#pragma once

// Helpers for core's own tests; no library code includes this.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/detail/ErrorsTesting.h"

namespace TestSupport {

// What the callable wrote to standard error, where the log's notices go.
template <typename F>
std::string CaptureStderr(F&& f)
{
    testing::internal::CaptureStderr();
    try {
        std::forward<F>(f)();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

// The message of the drop the callable raises, or "<no drop>".
template <typename F>
std::string DropMessage(F&& f)
{
    return Sys::detail::DropMessage(std::forward<F>(f), "<no drop>");
}

} // namespace TestSupport
