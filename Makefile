# The two commands of the README: `make run` starts the program on the simulated power
# supply, `make test` runs every test. Both install what a fresh Debian 12 machine lacks.
BUILD ?= build
CMAKE_FLAGS ?=
# Where ccache is installed, builds in several folders (the sanitizer builds, other clones)
# share what they compiled.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Paths below the source folder are hashed relative to it, so that the same sources in another
# folder (another clone, the reproducibility check's builds) find what was compiled here.
export CCACHE_BASEDIR ?= $(CURDIR)
# What records a time (the resources compiled into the program) takes the date of the
# changelog's newest entry, as in Debian's package builds: the packages are then the same
# whenever they are built.
export SOURCE_DATE_EPOCH ?= $(shell date -d "$$(sed -n 's/^set(ORVANDEL_RELEASE_DATE "\(.*\)")$$/\1/p' packaging/CMakeLists.txt)" +%s)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake g++ make ninja-build qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev libgl-dev libgtest-dev libgmock-dev \
	libbenchmark-dev fonts-liberation2 xvfb xauth x11-utils xdotool help2man locales curl libtango-dev pkg-config

.PHONY: run test build deps clean

run: build
	$(BUILD)/app/orvandel --simulate

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j2

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing: $$missing"; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi
	@# The tests read and write numbers in a German locale too (a decimal comma).
	@locale -a | grep -qix 'de_DE.utf8' || { \
		echo "Generating the de_DE.UTF-8 locale"; \
		grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $(SUDO) tee -a /etc/locale.gen >/dev/null; \
		$(SUDO) locale-gen; \
	}

clean:
	rm -rf $(BUILD)
