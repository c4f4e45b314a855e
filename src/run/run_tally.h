#pragma once

namespace keepstow {

// What a run did, site by site.
struct RunTally {
  int Listed = 0;
  int Saved = 0;
  int AlreadySaved = 0;
  int Failed = 0;
  int Shrunk = 0;        // saved, but less than half the size of the site's previous archive
  int CopiesMade = 0;    // archives copied to the second place and found whole there
  int CopiesFailed = 0;  // archives that could not be, a failure of the night though kept here
  int Retries = 0;       // tries made again after a failure that might pass by itself
  int NeverStarted = 0;  // sites of the list after a failure or a stop that ended the run
  bool Started = false;  // false when there was no list to go through
  bool Stopped = false;  // the user asked the run to stop
  bool Halted = false;   // a failure without keep-going ended the run
  // The run went through its list to the end, failures and all.
  bool Completed() const { return Started && !Stopped && !Halted; }
};

}  // namespace keepstow
