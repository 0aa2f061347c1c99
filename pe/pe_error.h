// PeError: what the tool's PE code throws for an image or a resource it
// cannot read or write; the text names the problem, the caller the file.
#ifndef QLM_PE_PE_ERROR_H
#define QLM_PE_PE_ERROR_H

#include <stdexcept>
#include <string>

class PeError : public std::runtime_error {
 public:
  explicit PeError(const std::string& problem) : std::runtime_error(problem) {}
};

#endif
