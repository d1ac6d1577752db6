# Builds, runs and tests vorn. Installs the Debian packages the build needs when missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
ARGS       ?= -devices
WERROR     ?= $(if $(CI),ON,OFF)
PACKAGES   := cmake ninja-build g++ lld libgtest-dev nlohmann-json3-dev libvterm-dev tmux
# What make bench and make bench-share need beyond the build: callgrind counts instructions.
BENCH_PACKAGES := valgrind
# CI's normal tree carries line tables, not full debug information: nobody debugs it there,
# and the full information is a quarter of its build.
NORMAL_FLAGS := $(if $(CI),-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# Its sanitized tree likewise: the sanitizers' reports name files and lines from the tables.
SANITIZED_FLAGS := $(if $(CI),-DCMAKE_CXX_FLAGS_DEBUG="-g1")
# ctest runs each test binary as a few dozen gtest shards (a failed shard's output names
# each failed test and holds its output); a tree configured by hand gets one entry per test.
TREE_FLAGS := -G Ninja -DVORN_WERROR=$(WERROR) -DVORN_TEST_SHARDS=ON

.PHONY: all deps bench-deps run test bench bench-share clean

# $(call install,PACKAGE...): installs those of the Debian packages that are missing.
install = @missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi

all: deps
	cmake -S . -B $(BUILD) $(TREE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(NORMAL_FLAGS)
	cmake --build $(BUILD)

deps:
	$(call install,$(PACKAGES))

bench-deps:
	$(call install,$(BENCH_PACKAGES))

# Runs the tool on the simulated host named by VORN_SIM_HOST, or on the default one,
# and says the tool's exit code (a failing run does not fail make).
run: all
	@status=0; $(BUILD)/bin/vorn $(ARGS) || status=$$?; echo "(vorn exit code $$status)"

# The tests make and remove thousands of scratch hosts: they go to a memory file system
# when the machine has one with room to spare (on a disk the file system's work took a
# third of the run), else to the usual temporary folder.
TEST_TMPDIR ?= $(shell [ -d /dev/shm ] && [ -w /dev/shm ] && \
                 [ "$$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $$4 }')" -gt 4194304 ] 2>/dev/null && echo /dev/shm)

# $(call in_scratch,COMMAND): COMMAND with TMPDIR a fresh scratch folder, removed afterwards.
in_scratch = @scratch=$$(mktemp -d $(if $(TEST_TMPDIR),-p $(TEST_TMPDIR)) vorn-test.XXXXXX) && status=0 && \
	TMPDIR=$$scratch $(1) || status=$$?; rm -rf "$$scratch"; exit $$status

# Every test twice: a normal build, then one with AddressSanitizer and UBSan.
test: all
	$(call in_scratch,ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc))
	cmake -S . -B $(ASAN_BUILD) $(TREE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON $(SANITIZED_FLAGS)
	cmake --build $(ASAN_BUILD)
	$(call in_scratch,ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $$(nproc))

# Builds the bench programs (every .cpp in tests/bench; only this target builds them) and
# times -devices, -get and -set as whole processes on simulated hosts with 1, 16 and 32
# four-port adapters (medians of repeated runs, peak memory, the admin commands and
# register transactions each sent beside the steps that ask for them, -devices per adapter
# in wall time and in instructions counted with callgrind, the virtual time of each action
# with a 1 ms firmware reply), and reports its targets without failing on them; then the
# library's Tx/Rx bring-up of every PF of the 16-adapter host in one process, and the tool
# on a host of per-port switching adapters; then a package loaded on every PF of that host,
# and the module-7 flash paths of an update tool (a register-level write of the whole
# flash, a module update through the firmware); then every IEEE test type on one module-0,
# one module-3 and one module-5 port; then module 0's four QAV tests on a jarko port, the
# DSP-captured cable check of a module-0 port, and last module 5's loopback test in its five
# modes and module 7's VLAN test on the diag host.
bench: all bench-deps
	cmake --build $(BUILD) --target vorn_benches
	$(BUILD)/bin/vorn_bench $(BUILD)/bin
	$(BUILD)/bin/uvo_txrx_bench $(BUILD)/bin
	$(BUILD)/bin/uvo_pipeline_bench
	$(BUILD)/bin/uvo_flash_bench
	$(BUILD)/bin/vemb_engines_bench
	$(BUILD)/bin/vemb_ieee_bench
	$(BUILD)/bin/gemrix_qav_bench
	$(BUILD)/bin/vemb_cable_bench
	$(BUILD)/bin/diag_family_bench

# The simulator's share of -devices' CPU on 16 adapters, counted with callgrind (valgrind).
bench-share: all bench-deps
	cmake --build $(BUILD) --target vorn_bench
	$(BUILD)/bin/vorn_bench --sim-share $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
