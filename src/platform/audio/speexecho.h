// The speexdsp echo canceller and preprocessor (noise suppression, residual
// echo suppression) behind CEchoCanceller.
#pragma once

#include "media/echocanceller.h"

class CSpeexEchoFactory : public CEchoCancellerFactory {
 public:
  // Without the preprocessor only the adaptive filter runs (for tests that
  // measure it alone).
  explicit CSpeexEchoFactory(int preprocess = 1) : m_preprocess(preprocess) {}
  std::unique_ptr<CEchoCanceller> Create(int rate, int frame, int tail) override;

 private:
  int m_preprocess;
};
