# Two commands on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SETUP_STAMP := $(BUILD_DIR)/.setup-done

.PHONY: run test build web native setup clean bench

run: build
	scripts/run-demo

test: build
	scripts/test-all

build: native

# Setup runs again whenever the script or a lock file changes.
$(SETUP_STAMP): scripts/setup web/package-lock.json $(wildcard tests/*/package-lock.json) $(wildcard bench/package-lock.json)
	scripts/setup
	@mkdir -p $(BUILD_DIR) && touch $@

setup: $(SETUP_STAMP)

web: $(SETUP_STAMP)
	cd web && npm run --silent build

native: web
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

bench: build
	scripts/bench-all

clean:
	rm -rf $(BUILD_DIR) web/dist
