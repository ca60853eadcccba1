# make run   installs what is missing, builds, and opens the program.
# make test  installs what is missing, builds, and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# A compiler cache, where the machine has one, makes rebuilds in other work trees cheap.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all run test deps tools frontend build ctest vitest clean

all: build

deps:
	@scripts/install-deps

tools: deps
	@scripts/fetch-tools $(CURDIR)/$(BUILD_DIR)/bin/tools

frontend/node_modules/.package-lock.json: frontend/package-lock.json | deps
	cd frontend && npm ci --no-audit --no-fund

frontend: frontend/node_modules/.package-lock.json
	cd frontend && npm run --silent build

build: deps tools frontend
	cmake -S . -B $(BUILD_DIR) -G Ninja $(LAUNCHER)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/kavrin

ctest: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

vitest: frontend
	cd frontend && npx vitest run

test: build
	cd frontend && npx vitest run
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD_DIR) frontend/dist
