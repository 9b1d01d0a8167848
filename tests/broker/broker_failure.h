#pragma once

#include <gtest/gtest.h>

#include "broker/errors.h"

namespace kestrine::test {

// The broker error that f raises; a test failure when it raises none.
template <typename F>
EBrokerError Failure(F&& f) {
    try {
        f();
    } catch (const EBrokerError& e) {
        return e;
    }
    ADD_FAILURE() << "no EBrokerError";
    return EBrokerError("", "", -1, "");
}

}  // namespace kestrine::test
