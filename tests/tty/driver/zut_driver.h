// What the screen driver's scenario files share: the result lines, argument helpers, the
// scenario table rows, and the simulated host and adapter the adapter screens run on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zutdriver {

using Arguments = std::vector<std::string>;

struct SCENARIO {
    const char* Name;
    int (*Run)(const Arguments&);
};

void Result(const std::string& Key, const std::string& Value);
std::string Hex(uint32_t Value);
std::string Argument(const Arguments& Args, size_t Index, const std::string& Default = "");
uint32_t Number(const Arguments& Args, size_t Index, uint32_t Default = 0);
// The value of a "key=value" argument, or Default.
std::string Option(const Arguments& Args, const std::string& Key, const std::string& Default = "");

// The adapter screens: the OS layer started in native-driver ("native") or diagnostic-driver
// ("diagnostic") mode, and the adapter at BB:DD.F initialised, before the screen opens.
struct HOST_OPTIONS {
    std::string Os;
    std::string Adapter;
};
bool StartHost(const HOST_OPTIONS& Options);
// Reads back what the screen wrote and releases the adapter and the OS layer.
void FinishHost();
const std::vector<SCENARIO>& AdapterScenarios();

}  // namespace zutdriver
