# Builds, runs and tests vorn. Installs the Debian packages the build needs when missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
ARGS       ?= -devices
WERROR     ?= $(if $(CI),ON,OFF)
PACKAGES   := cmake ninja-build g++ libgtest-dev nlohmann-json3-dev libvterm-dev tmux

.PHONY: all deps run test bench bench-share clean

all: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=$(WERROR)
	cmake --build $(BUILD)

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi

# Runs the tool on the simulated host named by VORN_SIM_HOST, or on the default one,
# and says the tool's exit code (a failing run does not fail make).
run: all
	@status=0; $(BUILD)/bin/vorn $(ARGS) || status=$$?; echo "(vorn exit code $$status)"

# Every test twice: a normal build, then one with AddressSanitizer and UBSan.
test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $$(nproc)

# Times -devices, -get and -set as whole processes on simulated hosts with 1, 16 and 32
# four-port adapters (medians of repeated runs, peak memory, the admin commands and
# register transactions each sent, -devices per adapter, the virtual time of each action
# with a 1 ms firmware reply), and reports its targets without failing on them; then the
# library's Tx/Rx bring-up of every PF of the 16-adapter host in one process, and the tool
# on a host of per-port switching adapters; then a package loaded on every PF of that host,
# and the module-7 flash paths of an update tool (a register-level write of the whole
# flash, a module update through the firmware).
bench: all
	$(BUILD)/bin/vorn_bench $(BUILD)/bin
	$(BUILD)/bin/uvo_txrx_bench $(BUILD)/bin
	$(BUILD)/bin/uvo_pipeline_bench
	$(BUILD)/bin/uvo_flash_bench
	$(BUILD)/bin/vemb_engines_bench

# The simulator's share of -devices' CPU on 16 adapters, counted with callgrind (valgrind).
bench-share: all
	$(BUILD)/bin/vorn_bench --sim-share $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
