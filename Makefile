# Two commands on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SETUP_STAMP := $(BUILD_DIR)/.setup-done

.PHONY: run test build web native setup clean bench package soak

run: build
	scripts/run-demo

test: build
	scripts/test-all

# The kill test of the writer for a long run (make test runs a short one): SOAK_KILLS kills.
SOAK_KILLS ?= 200
soak: build
	VELMORA_SOAK_KILLS=$(SOAK_KILLS) VELMORA_BUILD_DIR=$(abspath $(BUILD_DIR)) node --test --test-reporter=spec tests/fault/kill.test.mjs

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

# Debian packages in $(BUILD_DIR)/packages, with the screenshots the AppStream metainfo names
# (taken by the end-to-end tests) beside them for publishing.
SCREENSHOTS := layout-dashboard tasks-wip-limit layout-settings
package: native
	cd $(BUILD_DIR) && cpack
	@mkdir -p $(BUILD_DIR)/packages/screenshots
	@for s in $(SCREENSHOTS); do \
	  if [ -f tests/artifacts/$$s.png ]; then cp tests/artifacts/$$s.png $(BUILD_DIR)/packages/screenshots/; \
	  else echo "package: no tests/artifacts/$$s.png (run the end-to-end tests to take it)"; fi; \
	done

bench: build
	scripts/bench-all

clean:
	rm -rf $(BUILD_DIR) web/dist
