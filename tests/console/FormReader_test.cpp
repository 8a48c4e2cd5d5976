/*
 * Tests ApplyProperties, which sets a list of stored name and value pairs on a component and binds
 * event names through a lookup callback that gives the form's published methods. The tests check
 * that stored values replace what construction left, that each property goes through its own
 * writer, and that an unknown name, a value of the wrong type or range, or a method of the wrong
 * kind or missing throws EReadError.
 */
#include "console/FormReader.h"

#include <gtest/gtest.h>

#include "socket/RezUrav.h"

namespace {

using Unit1::EReadError;
using Unit1::MethodName;
using Unit1::StoredProperty;

// Lookup for components whose stored lists name no events: every name finds nothing.
Unit1::PublishedMethod NoMethods(std::string_view) { return {}; }

TEST(FormReader, StoredValuesGoThroughTheWritersAfterConstruction) {
  RezUrav::VOduRude socket(nullptr);
  std::string ownName = socket.SelfName();
  std::string ownAddress = socket.SelfIPAddress();
  // Set before the apply so that the stored 0 has a different value to replace; otherwise the
  // first check could pass without any write.
  socket.ErrorNumber = 10050;  // as if construction had recorded an error

  const StoredProperty stored[] = {
      {"ErrorNumber", 0},   {"SelfName", "stored-name"}, {"SelfIPAddress", "10.9.8.7"},
      {"TimeOut", 8000},    {"TargetHost", "127.0.0.2"}, {"TargetPort", 23},
      {"ServerMode", true},
  };
  Unit1::ApplyProperties(socket, stored, NoMethods);
  EXPECT_EQ(socket.ErrorNumber, 0) << "the stored value replaces the recorded one";
  // Both read back as they were before the apply, although the stored list gave other values.
  EXPECT_EQ(socket.SelfName(), ownName) << "its writer does nothing";
  EXPECT_EQ(socket.SelfIPAddress(), ownAddress);
  EXPECT_EQ(socket.TimeOut, 8000);
  EXPECT_EQ(socket.TargetIPAddress, "127.0.0.2") << "TargetHost went through its resolving writer";
  EXPECT_EQ(socket.TargetPort, 23);
  EXPECT_TRUE(socket.ServerMode);
}

TEST(FormReader, EventsBindToTheFormsMethodsOfTheirOwnKind) {
  RezUrav::VOduRude socket(nullptr);
  int received = 0;
  // "Receive" gives a handler of the socket's receive kind and "Notify" one of the general notify
  // kind, so the second half can offer a method that exists but does not fit.
  auto methods = [&](std::string_view name) -> Unit1::PublishedMethod {
    if (name == "Receive")
      return RezUrav::TCommNotifyEvent([&](sysutils::TObject*, std::int32_t S) { received = S; });
    if (name == "Notify") return vcl::TNotifyEvent([](sysutils::TObject*) {});
    return {};
  };
  const StoredProperty good[] = {{"onReceive", MethodName{"Receive"}}};
  Unit1::ApplyProperties(socket, good, methods);
  ASSERT_TRUE(socket.onReceive);
  socket.onReceive(&socket, 42);
  EXPECT_EQ(received, 42);

  // onClose is offered the notify-kind method; binding it throws, as does a name the lookup does
  // not know.
  const StoredProperty wrongKind[] = {{"onClose", MethodName{"Notify"}}};
  EXPECT_THROW(Unit1::ApplyProperties(socket, wrongKind, methods), EReadError);
  const StoredProperty missing[] = {{"onClose", MethodName{"NoSuchMethod"}}};
  EXPECT_THROW(Unit1::ApplyProperties(socket, missing, methods), EReadError);
}

TEST(FormReader, ADescriptionThatDoesNotFitIsAReadError) {
  vcl::TTimer timer(nullptr);
  const StoredProperty unknown[] = {{"Colour", 3}};
  EXPECT_THROW(Unit1::ApplyProperties(timer, unknown, NoMethods), EReadError);
  const StoredProperty wrongValue[] = {{"Interval", "5000"}};
  EXPECT_THROW(Unit1::ApplyProperties(timer, wrongValue, NoMethods), EReadError);
  // The interval is rejected as a string and as -1, not only as an unknown property.
  const StoredProperty negative[] = {{"Interval", -1}};
  EXPECT_THROW(Unit1::ApplyProperties(timer, negative, NoMethods), EReadError);
}

}  // namespace
