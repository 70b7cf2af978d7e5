// The main window's file requests: the dispatcher hands 20134, 20135 and
// 21205 over here and the window's CFileTransfer does the work; the session
// thread sends the upload's chunks (mainwnd_session.cpp).
#include "comm/qvmsg.h"
#include "shell/mainwnd.h"

void CMainWnd::OnFileSaveRequest(CQVMSG* msg) {
  m_files.OnSaveRequest(msg);
}

void CMainWnd::OnFileSaveData(CQVMSG* msg) {
  m_files.OnSaveData(msg);
}

void CMainWnd::OnFileOpenRequest(CQVMSG* msg) {
  m_files.OnOpenRequest(msg);
}
