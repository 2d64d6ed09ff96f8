#pragma once
// The numbered messages an operator reads (data/lang/messages.tsv). Each number names
// one row of the language tables; a text is looked up by its number and shown in the
// language the station is set to.

namespace quendril {

enum class MessageId : int {
  /// A command that needs an image in the viewer while none is shown
  NoImageSelected = 1,
  /// Send: no archive (DICOM node 1) is set up; nothing is sent
  NoArchiveForSending = 5,
  /// Worklist command: neither a DICOM worklist nor the local appointment list is set up
  NoWorklistSetUp = 6,
  /// Send: heading of the failure box; the AE titles of the failed nodes follow
  ImageNotSentToNodes = 8,
  /// Send of the shown image: every configured node stored it
  ImageSent = 9,
  /// Send, worklist, patient query or print: the node did not answer; %1 = seconds
  NodeTimedOut = 10,
  /// Send, worklist, patient query or print: no connection; %1 = AE title, %2 = host, %3 = port
  NoConnectionToNode = 11,
  /// Send, worklist, patient query or print: the association was refused; %1 = AE title
  NodeRefusedAssociation = 12,
  /// Status bar, scan folder: a raster file is being converted into a DICOM image
  ConvertingToDicom = 13,
  /// Status bar, scan folder: a DICOM file is being imported
  ImportingDicomImage = 14,
  /// Status bar, "Open": the chosen files are being copied into the scan folder
  LoadingImages = 16,
  /// Status bar, "Open": files copied into the scan folder; %1 = number of files
  ImagesLoaded = 17,
  /// Status bar, "DICOM Image...": the chosen files are being imported
  ImportingImages = 18,
  /// Worklist window: neither source returned an entry for today
  NothingScheduledToday = 22,
  /// Worklist window: the DICOM worklist query failed; follows the error text
  WorklistQueryFailed = 23,
  /// Presets dialog: no stored presets for the chosen body part
  NoPresetsForBodyPart = 25,
  /// Print dialog: the film could not be printed; %1 = printer, %2 = error text
  FilmNotPrinted = 34,
  /// Printer editor, OK: name, IP address, port or AE title is empty
  PrinterFieldsEmpty = 36,
  /// Study strip / image browser: the image's DICOM file is missing and could not be restored
  ImageFileMissing = 38,
  /// Patient dialog, Apply: required fields empty; shown below their captions
  RequiredFieldsEmpty = 42,
  /// Patient dialog, Apply: the ID is stored with other demographics (Yes = overwrite)
  PatientIdStoredDiffers = 43,
  /// Image browser, Delete key: delete the selected images with their files (Yes/No)
  DeleteImagesQuestion = 44,
  /// Batch send summary: not all images reached the archive; follows "sent / total "
  SomeImagesSent = 45,
  /// Source menu: shown before the chosen image source is stored
  ImageSourceChanging = 47,
  /// E-mail export: the ZIP library reported an error while packing
  ZipFailed = 49,
  /// E-mail export: unexpected error while packing; no mail is sent
  ZipUnexpectedError = 50,
  /// Presets dialog, "Delete LUT": delete the body part and its presets; %1 = body part
  DeleteBodyPartPresetsQuestion = 53,
  /// Presets dialog, Save: the preset files could not be written; %1 = body part, %2 = error
  PresetsNotSaved = 54,
  /// Processing preview: the detector raw file of the image is missing
  DetectorRawMissing = 55,
  /// X-ray command: the image source (TWAIN/SANE device) could not be opened
  ImageSourceNotOpened = 56,
  /// Start-up and after a DICOM import: less than 100 MB free
  LowDiskSpace = 57,
  /// X-ray command: the acquisition ended without an image (not cancelled)
  NoImageFromSource = 58,
  /// Body-part region tool: store the rectangle as the body part's W/L region (Yes/No)
  StoreRegionQuestion = 61,
  /// Options, administrator tab: the password is wrong
  WrongPassword = 62,
  /// Worklist, Apply: a study with this accession number exists (Yes = add to it)
  JoinExistingStudyQuestion = 63,
  /// Patient search, take patient: start a new study; name and birth date follow
  NewStudyQuestion = 64,
  /// Batch send summary: all images reached the archive; follows "sent / total "
  AllImagesSent = 65,
  /// Crop, ROI W/L and body-part region tools: confirm the drawn rectangle (Yes/No)
  UseMarkedAreaQuestion = 66,
  /// Send while the emergency patient is current: Yes = worklist, No = patient dialog
  EmergencyPatientQuestion = 67,
  /// Options, OK: the interface language was changed
  LanguageAfterRestart = 68,
  /// Patient dialog, Query: no field holds 3 or more characters
  QueryNeedsThreeCharacters = 69,
  /// X-ray command without an active patient
  NoPatientForExposure = 70,
  /// Start-up: the damaged local database was set aside as %1
  DatabaseSetAside = 71,
  /// Start-up: the Logs folder cannot be written
  LogsNotWritable = 72,
  /// A menu, toolbar or touch command that has no function yet
  CommandNotAvailable = 73,
  /// Start-up: files left in the scan folder went to scans/failed; %1 = how many
  LeftoverScansMoved = 74,
  /// Start-up or Options: the image store folder %1 cannot be created or written
  ImageStoreNotUsable = 75,
  /// The local database file %1 is locked by another program
  DatabaseLocked = 76,
  /// Options or printer editor, OK: the settings could not be written; %1 = error text
  SettingsNotSaved = 77,
  /// Status line: exposures wait for a patient in the scan folder; %1 = how many
  ExposuresWaiting = 81,
  /// A patient becomes current while exposures wait; %1 to %6 describe them
  WaitingExposuresQuestion = 82,
  /// Status line: an image of another patient was filed under it; %1 = name, %2 = ID
  ImageFiledUnderOwnPatient = 83,
  /// "DICOM Image...": some files were not imported; %1 = one line per file with its reason
  FilesNotImported = 84,
  /// Reason in FilesNotImported: the file holds no image; %1 = its kind
  ReasonNotAnImage = 85,
  /// Reason in FilesNotImported: the file is not a DICOM file
  ReasonNotDicom = 86,
  /// Reason in FilesNotImported: the pixel data are shorter than the image claims
  ReasonPixelsIncomplete = 87,
  /// Reason in FilesNotImported: the DICOM file is damaged
  ReasonFileDamaged = 88,
  /// Terminal: quendril --help, and after a refused argument
  CommandLineUsage = 90,
  /// Terminal: an argument the program does not know; %1 = the argument
  UnknownArgument = 91,
  /// A failure as the operator is told of it; %1 = error number, %2 = description
  FailureReport = 92,
  /// Status bar: an image goes to archive node 1 or 2; %1 = AE title
  SendingImageTo = 93,
  /// Status bar: an image goes to archive node 3; %1 = instance UID, %2 = AE title
  SendingImageUidTo = 94,
  /// The DICOM receiver could not listen; %1 = port, %2 = reason
  ReceiverCannotListen = 100,
  /// Patient query: the server could not be asked or refused; %1 = the reason
  PatientQueryFailed = 110,
  /// Printer editor, OK: the name holds the list separator ';'
  PrinterNameHasSemicolon = 120,
  /// Printer editor, OK: another printer has this name; %1 = the name
  PrinterNameTaken = 121,
  /// Print: the node offers no grayscale film printing; %1 = printer
  NoGrayscalePrinting = 122,
  /// Print: the printer refused a step; %1 = printer, %2 = DICOM step, %3 = status
  PrinterRefusedFilm = 123,
  /// Print: the printer broke off the connection; %1 = printer
  PrinterBrokeOff = 124,
  /// Print: the printer's settings cannot be used; %1 = printer, %2 = what is wrong
  PrinterSettingsUnusable = 125,
  /// Image list, Open: images of several studies chosen; only the first study opened
  OtherStudiesNotOpened = 130,
  /// Image list, Delete: images kept with their files; %1 = instance UIDs, one a line
  ImagesNotDeleted = 131,
  /// Image list, Delete: files already missing, entries removed; %1 = instance UIDs
  DeletedImagesHadNoFile = 132,
  /// Clean-up: unsent images among those chosen; %1 = unsent, %2 = chosen (Yes/No)
  DeleteUnsentQuestion = 140,
  /// Clean-up status: unsent images were kept; %1 = how many
  UnsentImagesKept = 141,
  /// Clean-up status: images of the open study were kept; %1 = how many
  OpenStudyImagesKept = 142,
  /// Clean-up status: a DICOM file of the image store cannot be deleted; %1 = file
  FileNotDeleted = 143,
  /// Clean-up status: files already gone, entries removed; %1 = how many
  CleanedImagesHadNoFile = 144,
  /// Clean-up status: the database did not take the deletion; the next start completes it
  DeletionCompletedAtStart = 145,
  /// Options, OK: a port is no number or out of range; %1 = field, %2 = lowest port
  BadPort = 150,
  /// Options, OK: an AE title is too long or holds a character DICOM forbids; %1 = field
  BadAeTitle = 151,
  /// Options, OK: a number field is out of range; %1 = field, %2 = lowest, %3 = highest
  BadNumber = 152,
  /// Options, administrator tab: five wrong passwords; %1 = seconds until the next try
  PasswordLockedOut = 153,
  /// Options, OK: the image store folder is not a full path; %1 = field
  ImageStoreNotFullPath = 154,
  /// Enhancement: the edge program is not in the program folder %1
  EdgeProgramMissing = 180,
  /// Enhancement: the edge program failed; %1 = what it said
  EnhancementFailed = 181,
  /// Enhancement: the edge program was stopped after %1 seconds
  EnhancementTimedOut = 182,
  /// Enhancement: the body part's parameter file is unusable; %1 = body part, %2 = why
  EnhancementParametersUnusable = 183,
  /// Enhancement, status line: one is still running; the new command was not started
  EnhancementBusy = 184,
  /// Enhancement preview, Apply: the image could not be added to the study; %1 = why
  PreviewApplyFailed = 186,
  /// Processing: the image processing failed for one or more levels; %1 = what went wrong
  ProcessingFailed = 187,
  /// Enhancement: the working copy could not be made or written; %1 = why
  WorkingCopyFailed = 188,
  /// Camera mode: the camera cannot be started; %1 = device, %2 = reason
  CameraNotAvailable = 190,
  /// Camera mode, Snapshot: the camera has not delivered a picture yet
  CameraNoPictureYet = 191,
  /// Camera mode, Snapshot: the picture cannot be written; %1 = the file
  SnapshotNotSaved = 192,
  /// Camera mode, Snapshot: the picture did not reach the viewer within 5 seconds
  SnapshotLate = 193,
  /// Camera mode: the results file or a DICOM copy cannot be written; %1 = file, %2 = reason
  CameraOutputNotWritten = 194,
  /// Camera mode: the camera stopped during the series; %1 = device, %2 = reason
  CameraStopped = 195,
  /// Camera mode, NEU or second mark: the viewer holds no picture
  CameraNothingShown = 196,
  /// Camera settings, OK: the pixel size is not a positive number
  BadPixelSize = 197,
  /// Status line: an image without patient ID filed under a made-up patient; %1 = name, %2 = ID
  UnidentifiedPatientFiled = 200,
  /// Status line: an image with a stored ID but other demographics; %1 = ID, %2/%3 = names
  DemographicsConflict = 201,
  /// Start-up: exposures of the previous run wait for a patient; %1 = how many
  HeldScansWaiting = 202,
  /// Patient editor: the patient could not be taken or corrected; %1 = the cause
  PatientNotApplied = 203,
  /// Image list: give images to the current patient; %1 = name, %2 = ID, %3 = the images
  AssignImagesQuestion = 204,
  /// Image list: an image could not be given to the current patient; %1 = image, %2 = why
  ImageNotAssigned = 205,
  /// Worklist: the entry could not be applied; %1 = patient ID, %2 = the cause
  WorklistEntryNotApplied = 206,
  /// Worklist apply: the accession has images of another patient; %1 = accession, %2 = patients
  AccessionOfOtherPatient = 250,
  /// Procedure step report: the start could not be reported; %1 = patient and accession
  StepBeginNotReported = 270,
  /// Procedure step report: the end could not be reported; %1 = patient and accession
  StepEndNotReported = 271,
  /// Options, OK: a detector mode's pixel pitch is not a length; %1 = the mode
  BadPixelPitch = 300,
  /// Enhancement of a processed image whose original is gone; %1 = which image
  OriginalImageMissing = 310,
  /// Image list, Open or New exposures: another patient is current; %1-%4 = names and IDs
  ReplaceCurrentPatientQuestion = 330,
  /// Status line: the chosen study takes the next exposures; %1 = its date
  StudyTakesExposures = 331,
  /// The secondary display is on but no monitor lies right of the main window
  NoSecondaryMonitor = 350,
};

} // namespace quendril
