// A module-7 hardware context on the fake device of the control-path tests, with its
// register mailbox in use and a firmware answered by opcode, for the link, firmware-service
// and pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "adapters/module7/uvo_type.h"
#include "tests/unit/uvo_fake_device.h"

namespace hwlinktest {

using Handler = std::function<void(uvo_aq_desc&, std::vector<uint8_t>&)>;

template <typename T>
T Get(const uvo_aq_desc& desc, size_t offset)
{
    T value{};
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&desc) + offset, sizeof(T));
    return value;
}
template <typename T>
void Put(uvo_aq_desc& desc, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&desc) + offset, &value, sizeof(T));
}

struct Device {
    uvotest::FakeDevice Fake;
    std::unique_ptr<uvo_hw> Hw = std::make_unique<uvo_hw>();
    std::vector<uvo_port_info> Ports;
    std::map<uint16_t, Handler> Handlers;

    // ports: 1, or UVO_MAX_PORTS for a switch-mode context.
    explicit Device(size_t ports = 1) : Ports(ports)
    {
        Fake.Prepare(*Hw);
        Hw->tools_q_in_csr = 1;
        Hw->mac_type = UVO_MAC_SARVEL;
        Hw->port_info = Ports.data();
        Hw->port_count = 2;
        Hw->port_bitmap = 1u << UVO_DEFAULT_PORT_BIT;
        for (uvo_port_info& port : Ports) {
            port.hw = Hw.get();
        }
        Fake.Firmware = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            auto it = Handlers.find(desc.opcode);
            if (it != Handlers.end()) {
                it->second(desc, data);
            }
        };
    }

    uvo_hw* hw() { return Hw.get(); }
    uvo_port_info* pi(size_t index = 0) { return &Ports[index]; }

    size_t Sent(uint16_t opcode) const
    {
        size_t count = 0;
        for (const uvotest::Command& command : Fake.Commands) {
            count += command.Desc.opcode == opcode ? 1 : 0;
        }
        return count;
    }
    // The last command with the opcode, as sent.
    const uvotest::Command& Last(uint16_t opcode) const
    {
        for (auto it = Fake.Commands.rbegin(); it != Fake.Commands.rend(); ++it) {
            if (it->Desc.opcode == opcode) {
                return *it;
            }
        }
        ADD_FAILURE() << "opcode " << opcode << " was not sent";
        static const uvotest::Command none{};
        return none;
    }
};

}  // namespace hwlinktest
