#pragma once

#include <tango.h>

// The device class OrvandelSupply: its attributes (one per instrument quantity), its commands
// and the factory that makes one device per supply named in the database or on the command line.
namespace tango_server {

class OrvandelSupplyClass final : public Tango::DeviceClass {
public:
    static OrvandelSupplyClass* init(const char* className);
    static OrvandelSupplyClass* instance();
    ~OrvandelSupplyClass() override;

protected:
    explicit OrvandelSupplyClass(std::string& className);
    void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray* names) override;

private:
    static OrvandelSupplyClass* instance_;
};

} // namespace tango_server
