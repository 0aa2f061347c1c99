// Toolkit statuses: 0 for success, otherwise a code from 512 to 545; and the
// translation of the small status codes that method operations return.
#ifndef QLM_CRYPTO_CT_STATUS_H
#define QLM_CRYPTO_CT_STATUS_H

typedef int CtStatus;

enum {
  kCtOk = 0,
  kCtAlgorithmAlreadySet = 512,  // the algorithm object already has a type
  kCtMethodCode15 = 513,
  kCtNotInitialized = 514,       // update or final before a successful init
  kCtNoEngine = 515,             // no algorithm type was set
  kCtInvalidAlgorithm = 516,     // not a valid algorithm object
  kCtWrongKind = 517,            // digest/cipher mismatch; key-format getter 0
  kCtNoMemory = 518,
  kCtMethodFailure = 519,        // method code 1
  kCtMethodUnknownCode = 520,    // a method code with no row of its own
  kCtMethodCode3 = 521,
  kCtMethodCode4 = 522,
  kCtFatal523 = 523,             // stops a method search like 518 and 519
  kCtMethodCode5 = 524,
  kCtMethodCode6 = 525,
  kCtKeyAlreadySet = 526,        // the key object already holds key data
  kCtMethodCode13 = 527,
  kCtKeyRefused = 528,           // the method does not accept the key
  kCtKeyEmpty = 529,             // a value is asked of a key without data
  kCtInvalidKey = 530,           // not a valid key object, or null
  kCtBadTypeGetter = 531,        // the algorithm-type getter failed
  kCtMethodCode7 = 533,
  kCtCipherInactive = 534,       // data or final after the cipher finished
  kCtMethodCode9 = 535,
  kCtOutputTooSmall = 536,
  kCtInvalidRandom = 539,        // random generator neither null nor valid
  kCtTypeCannotDerive = 541,
  kCtKeyCannotDerive = 542,      // key data not available in that format
  kCtNoMethod = 545,             // no record fits the type and direction
};

// Method statuses with a meaning of their own.
enum {
  kCtMethodOutputTooSmall = 10,
  kCtMethodInactive = 11,
  kCtMethodBadKeyLength = 12,
};

// Translates a nonzero method status into a toolkit status.
CtStatus CtMapMethodStatus(int methodStatus);

#endif
