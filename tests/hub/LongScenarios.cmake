# Read by ctest once the hub tests are listed. The kill-anywhere scenarios
# are the longest tests of every stage: they start first, so that they do not
# run on alone at the end of a stage whose other tests are done. A name no
# test has any more is passed over.
set_tests_properties(
  CrashConsistencyTest.UpdateInOnePieceKilledAnywhere
  CrashConsistencyTest.UpdateInChunksKilledAnywhere
  CrashConsistencyTest.ResumedDownloadKilledAnywhere
  CrashConsistencyTest.HubUpdateLoadedFromTheDriveKilledAnywhere
  CrashConsistencyOnExfatTest.UpdateInChunksKilledAnywhere
  CrashConsistencyOnExfatTest.ResumedDownloadKilledAnywhere
  CrashConsistencyOnExfatTest.HubUpdateLoadedFromTheDriveKilledAnywhere
  PROPERTIES COST 1000)
