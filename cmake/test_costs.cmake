# Read by ctest once the tests are discovered (a TEST_INCLUDE_FILES script).
#
# ctest starts tests in the order of their COST, highest first, until an
# earlier run in the same build folder has left it timings of its own. On a
# fresh clone (CI) the longest tests would otherwise start wherever their
# binary stands in the list, and a run on two cores could end with one of
# them running alone for a minute. The figures are about the seconds each
# of the slowest tests took on this project's machines; a test not named
# keeps the cost its binary gives (window tests 10, the window shell's other
# tests 5, others 0).
# A name that no longer exists is passed over.
set(kavrin_test_costs
  # Window tests: the real program on a private display.
  PageCrashWindow.TheDownloadGoesOnAndThePageComesBackToIt 70
  [=[BothLanguages/StalledPageClose.TheWindowAsksItselfAndWaitingOrQuittingKeepsTheQueue/"de"]=] 70
  [=[BothLanguages/StalledPageClose.TheWindowAsksItselfAndWaitingOrQuittingKeepsTheQueue/"en"]=] 70
  PageCrashWindow.TheQueueSavedAfterTwoEndsKeepsItsOrderAndGroups 65
  PageWalkWindow.EveryPageAndAnalysisStateInOneLanguageAtTheSmallestWindow 60
  CloseWindow.TerminationDuringASlowPublishKeepsTheFileForTheNextStart 45
  LibraryWindow.AFileDeletedWhileAFirstListingRunsNeverComesBack 45
  ReportWindow.SavesTheReportThroughTheSaveDialogInBothLanguages 27
  PageCrashWindow.AStoppedPageLeavesTheCloseToTheWindowsOwnQuestion 55
  DownloadWindow.PlaylistAsAGroupOfThreeWithTwoAtOnce 17
  PageCrashWindow.APageThatEndsAgainSoonGetsTheWindowsOwnMessage 15
  DownloadWindow.AFinishedDownloadReachesTheLibraryAndARefreshMakesAMissingThumbnail 14
  DownloadWindow.QuickDownloadAPresetThatSurvivesARestartAndTheResetToTheBuiltInPresets 13
  CloseWindow.ACloseDuringTheToolsMP4CheckWaitsForItAndKeepsTheFile 12
  DownloadWindow.HlsLinkAsMp4At360pFinishesUnderThePreviewsName 11
  CloseWindow.TerminationWithSavingOnWritesTheQueue 11
  # The other tests that take longest: real downloads, real tools, limits
  # that must run out.
  SourceShapesDownload.EveryFileIsPublishedUnderThePreviewedName 50
  SmokeEndToEnd.ADownloadThatIgnoresTheStopEndsAtItsTimeLimit 33
  SourceShapesDownload.AStreamWithAMissingPartFailsAndKeepsNothing 28
  SmokeEndToEnd.ASingleVideoAndACollectionOfAudioPass 25
  AnalysisWithRealTools.ManifestsWithoutDeclaredCodecsAreOffered 23
  PlaybackCheckTest.ResultLinesTrackLinesAndExitCodes 23
  SourceShapesDownload.EachOfferedLabelSelectsItsOwnRendition 22
  SourceShapesDownload.AVideoOnlySourceIsNoAudioSource 20
  LinkAnalysisWithFakeTool.ARunOverTheLimitEndsWithTheTimeoutInTheDetails 20
  SavedQueueHarness.ASecondProcessLearnsOfTheLockWithinASecond 20
  AnalysisWithRealTools.DirectMediaFilesAreRealMedia 19
  DownloadJob.AudioFilesCarryCoverTitleArtistAndTheLibraryRecord 18
  DownloadJobSteps.ATargetFolderThatFailsKeepsTheFileForTheNextAttempt 17
  KilledSession.ACopyAcrossFileSystemsLeavesNothingBehind 16
  SourceShapesDownload.EveryTrackOfAnXspfListIsItsOwnFile 15
  DownloadArgs.CoverStepKeepsCoverAndTags 13
  ThumbnailPreviews.AGroupOfPicturesInOneRun 13
  SourceShapesDownload.ANameLeavesRoomForTheFormatIdsOfItsSource 13
  CompatibilityPluginTest.PortableModeAlwaysWinsOverTheAv1Preference 12
  KavrinCall.SessionRunsADownloadWithItsEvents 12
  DownloadJob.AnExistingFileIsNeverRewritten 12
  DownloadJob.ACloseDuringVerificationKeepsTheFinishedFile 12
  SourceShapesDownload.AnUndeclaredAudioOnlyStreamIsRefusedInBothContainers 12
  DownloadJob.ReprobedSourceAsMKVCarriesItsTags 11
)

# The discovered tests, binary by binary (<binary>_TESTS).
set(kavrin_known_tests)
get_cmake_property(kavrin_variables VARIABLES)
foreach(kavrin_variable IN LISTS kavrin_variables)
  if(kavrin_variable MATCHES "_TESTS$")
    list(APPEND kavrin_known_tests ${${kavrin_variable}})
  endif()
endforeach()

list(LENGTH kavrin_test_costs kavrin_count)
math(EXPR kavrin_last "${kavrin_count} - 2")
foreach(kavrin_at RANGE 0 ${kavrin_last} 2)
  math(EXPR kavrin_next "${kavrin_at} + 1")
  list(GET kavrin_test_costs ${kavrin_at} kavrin_name)
  list(GET kavrin_test_costs ${kavrin_next} kavrin_cost)
  list(FIND kavrin_known_tests ${kavrin_name} kavrin_found)
  if(NOT kavrin_found EQUAL -1)
    set_tests_properties(${kavrin_name} PROPERTIES COST ${kavrin_cost})
  endif()
endforeach()
