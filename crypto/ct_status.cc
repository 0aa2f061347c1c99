// Translation of method statuses into toolkit statuses.
#include "crypto/ct_status.h"

CtStatus CtMapMethodStatus(int methodStatus) {
  switch (methodStatus) {
    case 1: return kCtMethodFailure;
    case 3: return kCtMethodCode3;
    case 4: return kCtMethodCode4;
    case 5: return kCtMethodCode5;
    case 6: return kCtMethodCode6;
    case 7: return kCtMethodCode7;
    case 9: return kCtMethodCode9;
    case 10: return kCtOutputTooSmall;
    case 11: return kCtCipherInactive;
    case 12: return kCtKeyRefused;
    case 13: return kCtMethodCode13;
    case 15: return kCtMethodCode15;
    case 128: return kCtNoMemory;
    default: return kCtMethodUnknownCode;
  }
}
