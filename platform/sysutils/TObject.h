// Root of the class tree.
#pragma once

#include <string>
#include <typeinfo>

namespace sysutils {

class TObject {
 public:
  virtual ~TObject() = default;
  // The class's own name, without namespaces (as run-time reports show it).
  std::string ClassName() const;
};

// A type's name without namespaces, as run-time reports show class names.
std::string ClassNameOf(const std::type_info& type);

}  // namespace sysutils
