/*
 * Writes stored properties onto a form, the socket component and the timer. Each type has a table
 * of Writers keyed by property name. Apply looks up each stored property's writer and calls it.
 * The writer converts the variant value with one of the As* readers and stores it either into a
 * member or through a setter. An event property's method name is resolved through MethodLookup,
 * and the result must hold the event's exact type. A wrong value kind, an unknown name or an
 * unmatched method throws EReadError, and any properties written before it stay applied.
 */
#include "console/FormReader.h"

#include <string>
#include <type_traits>

namespace Unit1 {
namespace {

// Being [[noreturn]] lets the As* readers end without a return after calling this.
[[noreturn]] void Invalid(std::string_view property) {
  throw EReadError("Invalid property value: " + std::string(property));
}

std::int32_t AsInteger(const StoredProperty& p) {
  if (auto v = std::get_if<std::int32_t>(&p.Value)) return *v;
  Invalid(p.Name);
}

bool AsBoolean(const StoredProperty& p) {
  if (auto v = std::get_if<bool>(&p.Value)) return *v;
  Invalid(p.Name);
}

std::string AsText(const StoredProperty& p) {
  if (auto v = std::get_if<std::string_view>(&p.Value)) return std::string(*v);
  Invalid(p.Name);
}

// The method named by an event property, of the event's own type.
template <class Event>
Event AsMethod(const StoredProperty& p, const MethodLookup& methods) {
  auto name = std::get_if<MethodName>(&p.Value);
  if (!name) Invalid(p.Name);
  // The lookup returns a variant, so a method published under another event type is rejected just
  // like a missing one.
  PublishedMethod method = methods(name->Name);
  if (auto bound = std::get_if<Event>(&method)) return *bound;
  throw EReadError("Method not found or of another kind: " + std::string(name->Name));
}

template <class T>
struct Writer {
  std::string_view Name;
  void (*Write)(T&, const StoredProperty&, const MethodLookup&);
};

template <class T, std::size_t N>
void Apply(T& object, const Writer<T> (&writers)[N], std::span<const StoredProperty> properties,
           const MethodLookup& methods) {
  for (const StoredProperty& p : properties) {
    const Writer<T>* writer = nullptr;
    // The whole table is scanned, so if two entries shared a name, the later one would win.
    for (const Writer<T>& w : writers)
      if (w.Name == p.Name) writer = &w;
    // Properties are applied in stored order, so a failure here leaves the earlier ones already
    // written.
    if (!writer) throw EReadError("Property does not exist: " + std::string(p.Name));
    writer->Write(object, p, methods);
  }
}

// The ways a stored value reaches an object: into a field or through a
// setter; an event's bound method likewise.
template <class T, auto Field, auto Read>
void ToField(T& object, const StoredProperty& p, const MethodLookup&) {
  // Field is a member pointer given as a template argument, and Read converts the value. Each
  // table entry is therefore a plain function pointer.
  object.*Field = Read(p);
}

template <class T, auto Setter, auto Read>
void ThroughSetter(T& object, const StoredProperty& p, const MethodLookup&) {
  (object.*Setter)(Read(p));
}

template <class T, auto Field>
void ToEvent(T& object, const StoredProperty& p, const MethodLookup& methods) {
  // The event type comes from the member's own type, so the same template serves every event
  // field.
  object.*Field = AsMethod<std::remove_cvref_t<decltype(object.*Field)>>(p, methods);
}

// A setter's parameter type is not deduced, so the event type has to be named explicitly.
template <class T, auto Setter, class Event>
void ToEventThroughSetter(T& object, const StoredProperty& p, const MethodLookup& methods) {
  (object.*Setter)(AsMethod<Event>(p, methods));
}

win::UINT AsInterval(const StoredProperty& p) {
  std::int32_t ms = AsInteger(p);
  // A negative interval is rejected rather than cast, which would wrap it to a very large unsigned
  // value.
  if (ms < 0) Invalid(p.Name);
  return static_cast<win::UINT>(ms);
}

using Rez = RezUrav::VOduRude;
using vcl::TTimer;

// The published properties of the socket component, each through its writer.
const Writer<Rez> kRezUravWriters[] = {
    {"SelfName", ThroughSetter<Rez, &Rez::SetSelfName, AsText>},
    {"SelfIPAddress", ThroughSetter<Rez, &Rez::SetSelfIPAddress, AsText>},
    {"SelfPort", ToField<Rez, &Rez::SelfPort, AsInteger>},
    {"TargetHost", ThroughSetter<Rez, &Rez::SetTargetHost, AsText>},
    {"TargetIPAddress", ToField<Rez, &Rez::TargetIPAddress, AsText>},
    {"TargetService", ThroughSetter<Rez, &Rez::SetTargetService, AsText>},
    {"TargetPort", ToField<Rez, &Rez::TargetPort, AsInteger>},
    {"ServerMode", ToField<Rez, &Rez::ServerMode, AsBoolean>},
    {"ErrorNumber", ToField<Rez, &Rez::ErrorNumber, AsInteger>},
    {"TimeOut", ToField<Rez, &Rez::TimeOut, AsInteger>},
    {"onReceive", ToEvent<Rez, &Rez::onReceive>},
    {"onAccept", ToEvent<Rez, &Rez::onAccept>},
    {"onConnect", ToEvent<Rez, &Rez::onConnect>},
    {"onClose", ToEvent<Rez, &Rez::onClose>},
};

const Writer<TTimer> kTimerWriters[] = {
    {"Enabled", ThroughSetter<TTimer, &TTimer::SetEnabled, AsBoolean>},
    {"Interval", ThroughSetter<TTimer, &TTimer::SetInterval, AsInterval>},
    {"OnTimer", ToEventThroughSetter<TTimer, &TTimer::SetOnTimer, vcl::TNotifyEvent>},
};

const Writer<vcl::TForm> kFormWriters[] = {
    {"OnCreate", ToEvent<vcl::TForm, &vcl::TForm::OnCreate>},
};

}  // namespace

// Each overload chooses the writer table by the object's type, so a property from another type's
// table is reported as nonexistent.
void ApplyProperties(vcl::TForm& Form, std::span<const StoredProperty> Properties,
                     const MethodLookup& Methods) {
  Apply(Form, kFormWriters, Properties, Methods);
}

void ApplyProperties(RezUrav::VOduRude& Component, std::span<const StoredProperty> Properties,
                     const MethodLookup& Methods) {
  Apply(Component, kRezUravWriters, Properties, Methods);
}

void ApplyProperties(vcl::TTimer& Component, std::span<const StoredProperty> Properties,
                     const MethodLookup& Methods) {
  Apply(Component, kTimerWriters, Properties, Methods);
}

}  // namespace Unit1
