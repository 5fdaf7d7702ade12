# The two commands of the README: `make run` starts the program on the simulated power
# supply, `make test` runs every test. Both install what a fresh Debian 12 machine lacks.
BUILD ?= build
CMAKE_FLAGS ?=
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake g++ make ninja-build qt6-base-dev qt6-serialport-dev qt6-charts-dev libgl-dev libgtest-dev libgmock-dev \
	libbenchmark-dev fonts-liberation2 xvfb xauth x11-utils xdotool help2man libtango-dev pkg-config

.PHONY: run test build deps clean

run: build
	$(BUILD)/app/orvandel --simulate

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j2

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing: $$missing"; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

clean:
	rm -rf $(BUILD)
