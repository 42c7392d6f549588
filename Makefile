# make run: set up, build and play the show.  make test: set up, build, test.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	cd $(BUILD)/show && ./korvalin-pc

test: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

bench: build
	sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
