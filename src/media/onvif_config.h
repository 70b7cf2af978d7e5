// Camera configuration records of the ONVIF standard (users with their
// stream settings, encoders) in a message form and a file form, and the
// far-end history of an echo canceller. Nothing in the running client
// creates these objects; they are kept so that their forms stay readable.
//
// Reads are bounded by the message or file: a record that runs past the end
// fails, and a list read stops at the first record that fails.
#pragma once

#include <stdint.h>

#include <vector>

#include "util/qvcritical.h"
#include "util/qvstring.h"

class CQVMSG;
class CQVFile;

// The stream settings embedded in a user record.
struct CONVIFStreamRecord {
  static constexpr uint32_t kSecondStringVersion = 813;

  CONVIFStreamRecord();
  // Message form: the first string, then the eight values.
  int ReadMessage(CQVMSG* msg);
  int WriteMessage(CQVMSG* msg) const;
  // File form: the first string, the second from version 813 on, then the
  // eight values (written with both strings).
  int ReadFile(CQVFile* file, uint32_t version);
  int WriteFile(CQVFile* file) const;

  CQVString m_first;
  CQVString m_second;
  uint32_t m_values[8];
};

class CONVIFUserSettings {
 public:
  static const char kDefaultName[];  // "<DEFAULT>"

  CONVIFUserSettings();
  virtual ~CONVIFUserSettings() {}
  // The entry whose third string is "<DEFAULT>".
  int IsDefault() const;
  // Three strings, a value, the stream record.
  int ReadMessage(CQVMSG* msg);
  int WriteMessage(CQVMSG* msg) const;
  int ReadFile(CQVFile* file, uint32_t version);
  int WriteFile(CQVFile* file) const;

  CQVString m_strings[3];
  CONVIFStreamRecord m_stream;
  uint32_t m_value;
  CONVIFUserSettings* m_next;
};

class CONVIFUserConfig {
 public:
  static constexpr uint32_t kNameVersion = 532;
  static constexpr uint32_t kFileVersion = 813;

  CONVIFUserConfig();
  virtual ~CONVIFUserConfig();
  CONVIFUserConfig(const CONVIFUserConfig&) = delete;
  CONVIFUserConfig& operator=(const CONVIFUserConfig&) = delete;

  // Message form: the name, a count, the records. Reading empties the list
  // first.
  int ReadMessage(CQVMSG* msg);
  int WriteMessage(CQVMSG* msg) const;
  // File form: the name only from version 532 on, a count, the records.
  int ReadFile(CQVFile* file, uint32_t version);
  int WriteFile(CQVFile* file) const;

  int GetCount() const;
  // The index of the record whose second string is `name`; 0 when absent.
  int IndexOf(const CQVString& name) const;
  CONVIFUserSettings* GetAt(int index) const;
  CONVIFUserSettings* AddNew();
  CONVIFUserSettings* Find(const CQVString& name) const;
  // Unlinks and deletes a record of the list; others change nothing.
  void Remove(CONVIFUserSettings* record);
  void Clear();

  CQVString m_name;

 private:
  CONVIFUserSettings* m_head;
};

struct CEncoderOptions {
  uint32_t m_count = 0;
  std::vector<uint32_t> m_values;
};

struct CEncoderEntry {
  CQVString m_strings[5];  // the second is the entry's name
  uint32_t m_values[4] = {0, 0, 0, 0};
  CEncoderOptions m_options;
  CEncoderEntry* m_next = nullptr;
};

class CEncoderConfig {
 public:
  static constexpr int kNotFound = 32767;

  CEncoderConfig();
  virtual ~CEncoderConfig();
  CEncoderConfig(const CEncoderConfig&) = delete;
  CEncoderConfig& operator=(const CEncoderConfig&) = delete;

  int IndexOf(const CQVString& name) const;
  CEncoderEntry* GetAt(int index) const;
  CEncoderEntry* Find(const CQVString& name) const;
  CEncoderEntry* AddNew();
  void Clear();

 private:
  CEncoderEntry* m_head;
};

// "Baseline", "Main", "Extended", "High"; "-" for any other index.
const char* H264ProfileName(int index);

// The far-end audio an echo canceller compares the microphone against. The
// echo processing itself is empty.
class CEchoCan {
 public:
  static constexpr int kCapacity = 8000;  // samples
  static constexpr int kTrimAbove = 4096;

  CEchoCan(uint32_t first, uint32_t second);
  virtual ~CEchoCan();
  CEchoCan(const CEchoCan&) = delete;
  CEchoCan& operator=(const CEchoCan&) = delete;
  virtual void Process(int16_t* samples, int count) {}
  virtual void Stop() {}

  // Under the lock: with more than 4096 samples held, the oldest
  // min(held, count) go first; then the new ones are appended, keeping the
  // newest that fit.
  void AddFarEnd(const int16_t* samples, int count);
  int GetFill();
  // A copy of the held samples, oldest first.
  std::vector<int16_t> GetSamples();

 private:
  uint32_t m_first;
  uint32_t m_second;
  int16_t* m_buffer;
  int m_fill;
  CQVCritical m_lock;
};
