#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer (clang) and runs them: the
# relay, relay-connection and reliable-UDP tests, the link's send queue and
# its sender thread on every transport (and how a close ends each), the
# link's shared server pool, the GL-name deletion queues, the TrueType font
# server, the GL layer's texture services, the RTSP session aborts, the
# client audio player and the voice unit against running callbacks, the
# intercom receiver's stops, the local media server's attach and detach storms and relay
# sessions, the surface scene fed from another thread while it draws and
# asked for redraws by threads without its lock, live backgrounds' models
# replaced from the message thread while frames draw,
# animation scripts fed while input and frames run, a chain of surfaces to
# the tree's depth bound worked on the programs' thread stacks, widget drags and
# animated commands while frames animate, the render objects' frame
# hand-over, the camera and image stream surfaces' statistics, relay pairs,
# the image stream's decode thread (frames, chunks, removal while it decodes)
# and relay streams, a camera removed while its relay query waits, a camera
# given a new payload while its relay stream connects, a draw
# during a slow decode, a camera's pictures paced by the frame loop, the
# media playback surface's threads with the media
# audio, the waveform's points and the spectrum's rows handed to the render
# thread, a plan view's layouts replaced while frames, timers and presses
# run, the launcher's mailbox, id counter and animation bracket, the
# connect dialog's thread against the scripted controller and its
# teardown while the attempt waits (and, on the main window, the session
# it starts), the main window's threads, calls to the main thread and
# message queue, an upload replaced while the session thread sends it, file
# panels ended from another thread, the viewer's session loop, its window
# deleted while the loops run and Enter racing a new text-entry overlay, the
# systems list's discovery and connect threads (also on the start page and
# freed with it), the add page's search, the network scan page popped
# while controllers answer and its word when none did, trace windows fed while
# they are drawn and closed, the serial port's reader, the camera
# capture started and stopped, and the SDL shell's main window built and
# exposed while its frame loop runs and its sounds played and microphone
# recorded on SDL's audio threads (offscreen, without a display).
# Threads are also made through an installed starter that refuses some.
# scripts/test.sh runs it after the main suite. Extra arguments go to every
# test program (e.g. a --gtest_filter). With OVRA_RUDP_SOAK=1 the long
# transfers and waits run as well.
#
# To cover more threaded code, add a line to `suites` (a test program, i.e.
# a target under tests/, and a GoogleTest filter of its tests) or widen a
# filter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_TSAN_BUILD_DIR:-$root/build/tsan}
jobs=${OVRA_TSAN_JOBS:-$(nproc)}

suites=(
  "util_tests QVThread.Installed*"
  "comm_tests RudpLink*:RudpWire*:WindowTest*:RelayExchangeRules*:RelayedSend*:RelayConnect.Abort*:RelayRace*:NatTest.EmptyPoolAndCancel:NatTest.MediaSocketCancelled*:NatNamespaces.DirectAddressThatNeverAnswers:TURNStream*:StreamPool*:Tunnel.*:StatusQuery.*:ServerPoolLock.*:LinkServerPool.*:LinkEnd.*:SendQueue*:LinkClose.*"
  "graphics_tests GLDeletes*:MacFontServer.TwoThreads*:FTFontServer.MeasuresAndRendersFromTwoThreadsAtOnce"
  "media_tests RTSPClient.Abort*:AudioPlayerThreads.*:ClientAudioPlayer.*:Player/*:QVWAV.Plays*:VoiceUnit.*:Intercom.StopAndReset*:Intercom.SilenceStarts*:Intercom.ARecorder*:RTSPServerThreads.*:RTSPServer.*:ServerRelaySocket.*:ServerRelayStream.*:MediaAudioOut.*"
  "gl_tests GLServicesTest.*:VBOTest.EveryName*:ImageItemGLTest.*:RenderObjectHandOver.*"
  "launcher_tests LauncherMailbox.*:LauncherThreads.*:ConnectDialog.*:ControllerList.*:StartPage.*:StartPageConnect.*:AddSystemPage.Search*:AddSystemPage.Popped*:AddSystemPage.TheScanPageSays*:NetScan.*"
  "surf_tests SurfRenderTest.PayloadUpdatesFromAnotherThread*:SurfTimer*:SurfScene*:SurfScriptThreads.*:SurfWidgetThreads.*:SurfLiveBgThreads.*:SurfDeepTreeTest.*"
  "shell_tests MainWndThreads.*:PerformOnMain.*:MainWnd.Stopping*:MainWnd.Destruction*:MainWnd.MessageQueued*:MainWndSession.*:FileTransferThreads.*:MainWndFiles.*:MainWndDispatch.*:MainWndQueue.*:MainWndLink.LinkPictures*:MainWndLink.AFullQueue*:MainWndLink.WithoutAnAnswer*:TraceManager.*:LocalSerial.*:MainWndCamera.*:MainWndLaunchPage.*"
  "platform_tests FilePrompt.Cancel*"
  "shell_sdl_tests TraceWindowThreads.*:SdlShellLoop.*"
  "shell_sdl_headless_tests SdlShellHeadless.*:SdlShellAudio.*:DisplayScale/SdlShellCursor.*"
  "plansurf_tests PlanViewThreads.*"
  "viewer_tests ViewerSession.*"
  "sleepwatch_tests SleepWatchTest.*:SleepWatchNoBus.*"
  "mediasurf_tests SurfRTSPGLTest.H264*:SurfRTSPGLTest.Gone*:SurfRTSPTest.RenderDuring*:SurfRTSPTest.PayloadUpdate*:SurfRTSPTest.H264*:SurfRTSPTest.ProfileEnding*:CameraViewTest.*:SurfRTSPTest.Second*:SurfRTSPTest.StopDuring*:SurfRTSPTest.Removed*:SurfRTSPTest.MotionJPEG*:SurfRTSPTest.Statistics*:SurfRTSPTest.RelayPair*:Impairments/SurfRTSPVP8Test.*:Codecs/SurfRTSPQuietTest.*:SurfImageLocalTest.*:SurfImageLocalGLTest.*:SurfImageLocalRelayTest.*:SurfMediaPlaybackTest.*:AudioFXTest.AudioFXThreads*:AudioFFTTest.AudioFFTThreads*:AudioFFTTest.Visibility*:AudioFFTTest.AReceiver*"
)

bash "$root/scripts/deps.sh" test

# Each program is built from only the test files its filter reaches (and the
# files that hold no tests, such as shared fixtures and peers' drivers):
# compiling every test file a second time doubled the build.
sources_args=()
for suite in "${suites[@]}"; do
  program=${suite%% *}
  filter=${suite#* }
  dir=$(sed -nE "s/^ovra_test\($program +DIR +([^ ]+).*/\1/p" "$root/tests/CMakeLists.txt")
  [ -n "$dir" ] || { echo "tsan: no test folder for $program" >&2; exit 1; }
  # A filter pattern names a suite (before the dot) or a parameter
  # instantiation (before the slash); * matches anything.
  names=()
  IFS=: read -ra patterns <<<"$filter"
  for pattern in "${patterns[@]}"; do
    name=${pattern%%.*}
    name=${name%%/*}
    names+=("${name//\*/[A-Za-z0-9_]*}")
  done
  alternation=$(IFS='|'; echo "${names[*]}")
  macro='^[[:space:]]*(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)\('
  files=()
  for file in "$root/tests/$dir"/*.cpp; do
    if ! grep -qE "$macro" "$file" ||
       grep -qE "$macro[[:space:]]*($alternation)[[:space:]]*," "$file"; then
      files+=("$file")
    fi
  done
  sources_args+=("-DOVRA_TSAN_SOURCES_$program=$(IFS=';'; echo "${files[*]}")")
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
  -DOVRA_TSAN=ON "${sources_args[@]}"
targets=()
for suite in "${suites[@]}"; do targets+=("${suite%% *}"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# GL tests: llvmpipe's worker threads trip ThreadSanitizer inside the driver at
# teardown; with none the driver still reads our buffers, on the render thread.
export LP_NUM_THREADS=0 LIBGL_ALWAYS_SOFTWARE=1 OVRA_REQUIRE_GL=1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0
# Each program runs as `jobs` GoogleTest shards side by side; a shard's
# output is shown when it fails.
for suite in "${suites[@]}"; do
  program=${suite%% *}
  filter=${suite#* }
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
      "$build/tests/$program" --gtest_filter="$filter" "$@" >"$logs/$program.$shard" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < jobs; shard++)); do
    if wait "${pids[$shard]}"; then
      echo "tsan: $program shard $shard/$jobs ok ($(grep -c '^\[       OK \]' "$logs/$program.$shard" || true) tests)"
    else
      echo "tsan: $program shard $shard/$jobs FAILED"
      cat "$logs/$program.$shard"
      failed=$((failed + 1))
    fi
  done
done
[ "$failed" -eq 0 ]
