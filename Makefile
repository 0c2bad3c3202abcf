# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
APP := $(BUILD)/host/kestavo-cut

.PHONY: all deps ui build run test test-host test-ui test-e2e test-selftest format-check bench clean format

all: build

deps:
	@scripts/deps.sh

ui: deps
	@if [ -f package.json ] && grep -q '"build"' package.json; then npm run --silent build; fi

build: deps ui
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(APP) $(ARGS)

test: build
	@$(MAKE) --no-print-directory test-host test-ui test-e2e test-selftest format-check

test-host:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-ui:
	@if [ -f package.json ] && grep -q '"check"' package.json; then npm run --silent check; fi

test-e2e:
	@if [ -f package.json ] && grep -q '"e2e"' package.json; then npm run --silent e2e; fi

# The application's own self-test in the real window under Xvfb: main, frames, a UI script, the
# cloud round trip, and bad configurations. It runs alone: it measures the playback clock.
test-selftest:
	e2e/window/selftest.sh $(BUILD) $(BUILD)/artefacts/selftest

bench: build
	@for b in bench/*.sh; do [ -x "$$b" ] && "$$b" "$(BUILD)" || true; done

# Sources as clang-format (C++) and Prettier (TypeScript, CSS) write them; `make test` checks.
format: deps
	@git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format -i
	@npm run --silent format >/dev/null

format-check:
	@scripts/check-cpp-format.sh
	@npm run --silent format:check

clean:
	rm -rf $(BUILD) ui/dist
