// The per-port record of the `uvo` hardware context: link and PHY state, the port's
// scheduler tree and its switch fields.
#pragma once

#include <cstdint>

struct uvo_hw;

struct uvo_port_info {
    uvo_hw* hw;
};
