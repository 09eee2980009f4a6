// SPDX-License-Identifier: MIT
// The message sequences' driver for a backend built on the shared core: the core's own observer tells each
// delivery, sent or posted.
#pragma once

#include "platform/core/core.h"
#include "platform_sequences.h"

namespace platform_sequences {

struct CoreDriver : Driver {
    void Observe(std::function<void(const Seen&)> observer) override {
        if (!observer) {
            core::SetMessageObserver(nullptr);
            return;
        }
        core::SetMessageObserver([observer](const core::DeliveredMessage& m) {
            observer(Seen{m.message, m.posted ? Delivery::Posted : Delivery::Sent, m.wParam, m.lParam, {}});
        });
    }
};

}  // namespace platform_sequences
