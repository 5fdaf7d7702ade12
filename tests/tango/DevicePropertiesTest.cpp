#include "tango/DeviceProperties.h"

#include <gtest/gtest.h>

using tango_server::DeviceProperties;
using tango_server::parseDeviceProperties;
using tango_server::PropertyError;

namespace {

std::string errorOf(const std::variant<DeviceProperties, PropertyError>& parsed) {
    const auto* wrong = std::get_if<PropertyError>(&parsed);
    return wrong ? wrong->reason : "";
}

} // namespace

TEST(DeviceProperties, EachBusFormIsTheBusItsOptionNames) {
    const auto simulated = parseDeviceProperties("simulated", "5", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<DeviceProperties>(simulated)) << errorOf(simulated);
    const DeviceProperties& at5 = std::get<DeviceProperties>(simulated);
    EXPECT_EQ(at5.address, 5);
    EXPECT_EQ(std::get<bus::SimulatedSupply>(at5.bus.choice).address, 5);
    EXPECT_EQ(at5.samplingPeriod, tango_server::kDefaultSamplingPeriod);

    const auto library = parseDeviceProperties("library", "2", "");
    EXPECT_EQ(std::get<bus::DriverLibrary>(std::get<DeviceProperties>(library).bus.choice).path,
              "");
    const auto named = parseDeviceProperties("library:/opt/gpib/libgpib.so", "2", "250");
    EXPECT_EQ(std::get<bus::DriverLibrary>(std::get<DeviceProperties>(named).bus.choice).path,
              "/opt/gpib/libgpib.so");
    EXPECT_EQ(std::get<DeviceProperties>(named).samplingPeriod.count(), 250);

    // the adapter forms, with their defaults filled in as the panel shows them
    const std::pair<const char*, const char*> controllers[] = {
        {"tcp://192.0.2.10:1234", "tcp://192.0.2.10:1234"},
        {"tcp://[::1]", "tcp://[::1]:1234"},
        {"serial:/dev/ttyUSB0@9600", "serial:/dev/ttyUSB0@9600"},
        {"vxi11://192.0.2.20/gpib1", "vxi11://192.0.2.20:111/gpib1"},
    };
    for (const auto& [text, described] : controllers) {
        const auto parsed = parseDeviceProperties(text, "2", std::nullopt);
        ASSERT_TRUE(std::holds_alternative<DeviceProperties>(parsed)) << text << errorOf(parsed);
        const auto& controller =
            std::get<bus::Controller>(std::get<DeviceProperties>(parsed).bus.choice);
        EXPECT_EQ(gpib::plusplus::describe(controller.address), described);
        EXPECT_EQ(std::get<DeviceProperties>(parsed).bus.text, text);
    }
}

TEST(DeviceProperties, AValueThatCannotBeUsedSaysWhyAsThePanelDoes) {
    struct Case {
        std::optional<std::string> bus, address, period;
        std::string reason;
    };
    const std::string forms = "use simulated, library, library:PATH, tcp://HOST[:PORT], "
                              "serial:DEVICE[@BAUD] or vxi11://HOST[:PORT][/INTERFACE]";
    const Case cases[] = {
        {std::nullopt, "2", std::nullopt, "the Bus property is not set; " + forms},
        {"", "2", std::nullopt, "the Bus property is not set; " + forms},
        {"tcp://", "2", std::nullopt, "Bus: the host name is missing; " + forms},
        {"tcp://host:99999", "2", std::nullopt,
         "Bus: the port '99999' is not a number from 1 to 65535; " + forms},
        {"gpib0", "2", std::nullopt, ""}, // the adapter parser's own reason, checked below
        {"library:", "2", std::nullopt,
         "Bus: library: needs the path of a GPIB driver library file"},
        {"simulated", std::nullopt, std::nullopt,
         "the Address property is not set; give the supply's primary address, 0 to 30"},
        {"simulated", "31", std::nullopt, "Address takes a whole number from 0 to 30"},
        {"simulated", "-1", std::nullopt, "Address takes a whole number from 0 to 30"},
        {"simulated", "2x", std::nullopt, "Address takes a whole number from 0 to 30"},
        {"simulated", "2", "50",
         "SamplingPeriod takes a whole number of milliseconds from 100 to 3600000"},
        {"simulated", "2", "1s",
         "SamplingPeriod takes a whole number of milliseconds from 100 to 3600000"},
    };
    for (const Case& c : cases) {
        const std::string reason = errorOf(parseDeviceProperties(c.bus, c.address, c.period));
        if (c.reason.empty()) {
            EXPECT_TRUE(reason.starts_with("Bus: ") && reason.ends_with(forms)) << reason;
        } else {
            EXPECT_EQ(reason, c.reason) << c.bus.value_or("(none)");
        }
    }
}

TEST(DeviceProperties, ReconnectPeriodIsFiveSecondsUnlessSetWithinItsRange) {
    const auto unset = parseDeviceProperties("simulated", "2", std::nullopt);
    EXPECT_EQ(std::get<tango_server::DeviceProperties>(unset).reconnectPeriod,
              std::chrono::seconds(5));
    const auto set = parseDeviceProperties("simulated", "2", std::nullopt, "2000");
    EXPECT_EQ(std::get<tango_server::DeviceProperties>(set).reconnectPeriod,
              std::chrono::seconds(2));
    for (const char* wrong : {"999", "3600001", "5 s"}) {
        const auto parsed = parseDeviceProperties("simulated", "2", std::nullopt, wrong);
        ASSERT_TRUE(std::holds_alternative<tango_server::PropertyError>(parsed)) << wrong;
        EXPECT_EQ(std::get<tango_server::PropertyError>(parsed).reason,
                  "ReconnectPeriod takes a whole number of milliseconds from 1000 to 3600000");
    }
}
