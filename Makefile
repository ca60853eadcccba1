# make run   installs what is missing, builds, and opens the program.
# make test  installs what is missing, builds, and runs every test.
# make test-sanitize  the same tests against a build with AddressSanitizer and UBSan.
# make fuzz  runs every fuzz target for FUZZ_SECONDS (default 60) each.
# make bridge-types  writes the page's bridge declarations from the back end's bridge table.
# make format  formats the C++ and the page's scripts (make lint checks them).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Most tests wait (for a tool, a local server, a page) more than they
# compute, so twice as many run at once as there are cores; a window test
# (its X server, web engine and program) counts as two.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
# A compiler cache, where the machine has one, makes rebuilds in other work trees cheap.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Build switches:
#   UNITY=OFF        every source compiled on its own (passed only when
#                    given, so a build folder keeps what it was configured
#                    with)
#   SHARED_CORE=OFF  the back end linked into every executable, as the
#                    program ships and CI builds it (.ci/run). The default,
#                    ON, links it as a shared library: a change to one of its
#                    sources then links that library alone, not every
#                    program, test, benchmark and fuzz replay.
SHARED_CORE ?= ON
CONFIG_SWITCHES := $(if $(UNITY),-DKAVRIN_UNITY=$(UNITY)) -DKAVRIN_SHARED_CORE=$(SHARED_CORE)

# One clang tree serves the sanitized suite and the fuzz targets: the back
# end is compiled once, with AddressSanitizer, UBSan and libFuzzer's coverage
# hooks, and linked both into the tests and into the fuzz executables.
SANITIZE_DIR ?= build-sanitize
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 6
# libFuzzer comes with clang; the back end needs clang 16 or later (C++23's std::expected).
SANITIZE_CXX ?= clang++-19
SANITIZE_CC ?= clang-19

# The page's tools need Node.js 20.19 or later. Where the machine's node is
# older, scripts/install-deps fetches one into this folder, which then comes
# first on PATH for every target; a machine with a new enough node uses its own.
KAVRIN_NODE_DIR ?= $(CURDIR)/build/tool-cache/node
export KAVRIN_NODE_DIR
export PATH := $(KAVRIN_NODE_DIR)/node_modules/.bin:$(PATH)

.PHONY: all run test deps tools frontend build ctest vitest lint format clean test-sanitize sanitize-configure sanitize-build fuzz fuzz-build bridge-types

all: build

deps:
	@scripts/install-deps

tools: deps
	@scripts/fetch-tools $(CURDIR)/$(BUILD_DIR)/bin/tools

# A failing step says which one it was beside npm's own words on standard
# error, so a run never ends on make's bare "Error 1".
# npm's own message can leave out why (scripts/npm-cause reads its log).
NPM_LOGS := $(CURDIR)/$(BUILD_DIR)/npm-logs
frontend/node_modules/.package-lock.json: frontend/package-lock.json | deps
	@echo "cd frontend && npm ci --no-audit --no-fund"
	@cd frontend && ../scripts/with-node-env npm ci --no-audit --no-fund --logs-dir=$(NPM_LOGS) || \
	  { $(CURDIR)/scripts/npm-cause $(NPM_LOGS) >&2; \
	    echo "make: the page's npm modules could not be installed: 'npm ci' failed (npm's output above)" >&2; exit 1; }

# The page is built again only when something it is built from is newer
# than its build (folders count too: a file added or removed changes its
# folder), so a later target (test-sanitize, fuzz) finds it built and the
# program's embedded copy, with all that links it, stays as it is.
FRONTEND_INPUTS := $(shell find frontend/src -type d -o -type f 2>/dev/null) frontend/index.html \
  frontend/vite.config.ts frontend/tsconfig.json frontend/package.json

frontend/dist/index.html: $(FRONTEND_INPUTS) frontend/node_modules/.package-lock.json
	@echo "cd frontend && npm run --silent build"
	@cd frontend && npm run --silent build || \
	  { echo "make: the page did not build: 'npm run build' failed (the type check's or vite's output above)" >&2; exit 1; }

frontend: frontend/dist/index.html

build: deps tools frontend
	cmake -S . -B $(BUILD_DIR) -G Ninja $(LAUNCHER) $(CONFIG_SWITCHES)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/kavrin

# Writes the page's bridge declarations (frontend/src/bridge/records.ts and
# methods.ts) from the back end's bridge table: run it after changing a
# record, a choice, a method or an event, and check the files in.
bridge-types:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(LAUNCHER) $(CONFIG_SWITCHES)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bridge-types

ctest: build
	ctest --test-dir $(BUILD_DIR) -j $(TEST_JOBS) --output-on-failure || { scripts/test-failures $(BUILD_DIR); exit 1; }

# The page's tests also write their results as JSON, from which
# scripts/test-skips lists any that were skipped.
VITEST_RUN := npx vitest run --reporter=default --reporter=json --outputFile.json=$(CURDIR)/$(BUILD_DIR)/vitest-results.json

# The page's lint (eslint.config.js) and the format check of every source
# (scripts/format: .clang-format for C and C++, frontend/.prettierrc.json for
# the page); a finding fails the target. `make format` formats them.
lint: frontend/node_modules/.package-lock.json
	cd frontend && npm run --silent lint
	scripts/format --check

format: frontend/node_modules/.package-lock.json
	scripts/format

vitest: frontend
	mkdir -p $(BUILD_DIR) && cd frontend && $(VITEST_RUN)

test: build lint
	cd frontend && $(VITEST_RUN)
	ctest --test-dir $(BUILD_DIR) -j $(TEST_JOBS) --output-on-failure || { scripts/test-failures $(BUILD_DIR); exit 1; }

# The sanitized tree borrows the tools of the main build (bin/tools). Light
# optimisation and line tables only keep its build time and size down; the
# reports still name file and line. It builds no benchmarks, and below four
# cores, where scripts/test-sanitize leaves the window tests to the normal
# run, no window tests either.
SANITIZE_WINDOW_TESTS := $(if $(filter 1,$(KAVRIN_SANITIZE_WINDOW))$(shell [ $$(nproc) -ge 4 ] && echo yes),ON,OFF)
sanitize-configure: tools frontend
	cmake -S . -B $(SANITIZE_DIR) -G Ninja $(LAUNCHER) $(if $(UNITY),-DKAVRIN_UNITY=$(UNITY)) -DKAVRIN_SANITIZE=ON -DKAVRIN_FUZZ=ON \
	  -DKAVRIN_BENCHMARKS=OFF -DKAVRIN_WINDOW_TESTS=$(SANITIZE_WINDOW_TESTS) \
	  -DCMAKE_C_COMPILER=$(SANITIZE_CC) -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

test-sanitize: sanitize-build
	scripts/test-sanitize $(SANITIZE_DIR) $(TEST_JOBS)

fuzz-build: sanitize-configure
	cmake --build $(SANITIZE_DIR) --target kavrin_fuzzers -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(SANITIZE_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) frontend/dist
