#pragma once
// The index of the service's operations: which request class performs which
// operation, on which host, with which method, path, records and operation
// id, and what the answer looks like.

#include <cstdint>
#include <string>
#include <vector>

#include "core/export.h"

enum class AnswerKind : int32_t { Xml, Json, NotRead, File, XmlErrorBody, JsonErrorBody };

struct LUMORA_API ServiceOperationInfo {
  const char* requestClass;
  const char* paramRecord;
  const char* resultRecord;
  int32_t paramOpId;
  int32_t resultOpId;
  const char* method;
  // pageservcfg.xml key of the host; "" when the address is given by an
  // earlier answer or by the caller.
  const char* hostKey;
  const char* path;  // "" when given
  AnswerKind answer;
  bool sessionSigned;
};

// Every operation, in catalogue order.
LUMORA_API const std::vector<ServiceOperationInfo>& ServiceOperationCatalogue();
// The entry of a request class; null when unknown.
LUMORA_API const ServiceOperationInfo* FindServiceOperation(const std::string& requestClass);
// Whether records may carry this operation id.
LUMORA_API bool IsKnownOperationId(int32_t id);
