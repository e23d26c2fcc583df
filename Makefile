# The two commands a newcomer needs: `make run` and `make test`. Everything else here serves them.
SHELL := /bin/bash
BUILD := build
WEB_SOURCES := $(shell find src public -type f 2>/dev/null) index.html vite.config.ts tsconfig.json tsconfig.app.json

.PHONY: run test build deps native web
.DEFAULT_GOAL := run

run: build
	scripts/run

test: build
	scripts/test

build: deps native

deps: .cache/deps.stamp node_modules/.package-lock.json

.cache/deps.stamp: scripts/deps
	scripts/deps
	@mkdir -p .cache && touch $@

node_modules/.package-lock.json: package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

web: dist/index.html

# The desktop host embeds the built interface, so it is built before the C++ parts.
dist/index.html: node_modules/.package-lock.json $(WEB_SOURCES)
	npm run --silent build

native: web $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja
