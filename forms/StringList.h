// TStringList: an unsorted list of strings in insertion order, each with an object slot that the
// list does not own.
#pragma once

#include <string>
#include <vector>

namespace forms {

class TStringList {
 public:
  // Appends a row and returns its index.
  int Add(const std::string& text, void* object = nullptr) {
    items_.push_back({text, object});
    return static_cast<int>(items_.size()) - 1;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return items_.at(index).text; }
  void* Objects(int index) const { return items_.at(index).object; }
  void SetObject(int index, void* object) { items_.at(index).object = object; }
  void Clear() { items_.clear(); }

 private:
  struct Item {
    std::string text;
    void* object;
  };
  std::vector<Item> items_;
};

}  // namespace forms
