-- The local patient and image database (local.mdb). Dates are ISO text so that
-- comparing and sorting are right: Birthdate yyyy-MM-dd, StudyDate
-- yyyy-MM-dd HH:mm:ss, ImageTime HH:mm:ss. Archived is 0 (not sent) or 1 (sent).
-- Names compare without regard to case, as the operator expects when searching.
PRAGMA journal_mode = WAL;

-- NameKey is the last name as the search finds it, the same for every spelling people
-- type (case, accents, ß/ss, ü/ue, ...); the program writes it with the name. A name
-- changed without its key (another tool) loses the key, and start-up writes the key of
-- every patient that has none.
CREATE TABLE Patient (
  PATID     TEXT NOT NULL PRIMARY KEY,
  LastName  TEXT COLLATE NOCASE,
  FirstName TEXT COLLATE NOCASE,
  Birthdate TEXT,
  Sex       TEXT,
  NameKey   TEXT
);
-- Patients by name, ID and birth date.
CREATE INDEX PatientList ON Patient (LastName, FirstName, PATID, Birthdate, Sex);
-- Search by name prefix, sorted by key, name and ID; it holds every column the search
-- lists, so the rows come from the index alone.
CREATE INDEX PatientByKey ON Patient (NameKey, LastName, FirstName, PATID, Birthdate, Sex);
CREATE TRIGGER PatientNameKeyStale AFTER UPDATE OF LastName ON Patient
WHEN new.LastName IS NOT old.LastName AND new.NameKey IS old.NameKey BEGIN
  UPDATE Patient SET NameKey = NULL WHERE PATID = new.PATID;
END;

-- Keyed by the SOP instance UID itself: every registration writes one page fewer.
-- The sent and unsent lists read all images with their patients anyway, so the
-- archive flag has no index of its own.
CREATE TABLE Images (
  FKeyPatID1      TEXT,
  AccessionNumber TEXT,
  Bodypart        TEXT,
  InstanceUID     TEXT NOT NULL PRIMARY KEY,
  StudyUID        TEXT,
  StudyDate       TEXT,
  ImageTime       TEXT,
  Archived        INTEGER NOT NULL DEFAULT 0,
  -- 0 an ordinary image; 1 received without a Patient ID and filed under a made-up
  -- patient of its own; 2 carries a stored patient's ID with other demographics.
  Identity        INTEGER NOT NULL DEFAULT 0,
  -- When the image came to this station (yyyy-MM-dd HH:mm:ss): an old study received
  -- today is today's work, and the clean-up does not age it by its study date alone.
  Arrived         TEXT
) WITHOUT ROWID;
-- The studies of a patient and the studies of a period come from these two indexes
-- alone (the study search reads no image row).
CREATE INDEX ImagesOfPatient   ON Images (FKeyPatID1, StudyDate, ImageTime, StudyUID);
CREATE INDEX ImagesOfPeriod    ON Images (StudyDate, FKeyPatID1, StudyUID);
CREATE INDEX ImagesByStudy     ON Images (StudyUID, ImageTime);
CREATE INDEX ImagesByAccession ON Images (AccessionNumber);
-- The few images whose identity is in question, found without reading the others.
CREATE INDEX ImagesMarked ON Images (FKeyPatID1) WHERE Identity <> 0;

CREATE VIEW view_images AS
  SELECT Images.InstanceUID, Images.StudyUID, Images.FKeyPatID1, Patient.LastName,
         Patient.FirstName, Patient.Birthdate, Patient.Sex, Images.StudyDate,
         Images.ImageTime, Images.Bodypart, Images.Archived, Images.AccessionNumber
  FROM Images JOIN Patient ON Images.FKeyPatID1 = Patient.PATID;

-- The clean-up lists: every image, also one whose patient row is missing, so that
-- such an image can still be found and cleaned up.
CREATE VIEW view_all_images AS
  SELECT Images.InstanceUID, Images.StudyUID, Images.FKeyPatID1, Patient.LastName,
         Patient.FirstName, Patient.Birthdate, Patient.Sex, Images.StudyDate,
         Images.ImageTime, Images.Bodypart, Images.Archived, Images.AccessionNumber
  FROM Images LEFT JOIN Patient ON Images.FKeyPatID1 = Patient.PATID;

-- One row per study of a patient (per study UID, patient ID and study date, as the
-- images carry them), with the number of its images and the patient's columns the
-- study search shows and finds by (Listed is 1 while the patient row exists; NameKey is
-- the patient's): the study search reads these rows from one index instead of grouping
-- thousands of image rows. The
-- triggers below keep the list exact whoever writes the images or patients
-- (registration, correction, clean-up, another tool); an image without a patient ID
-- belongs to no patient's study and is not counted. "IS" compares, so that a missing
-- study date or UID is one study as in a grouping.
CREATE TABLE StudyList (
  FKeyPatID1 TEXT NOT NULL,
  StudyUID   TEXT,
  StudyDate  TEXT,
  Images     INTEGER NOT NULL,
  Listed     INTEGER NOT NULL,
  LastName   TEXT COLLATE NOCASE,
  FirstName  TEXT COLLATE NOCASE,
  Birthdate  TEXT,
  Sex        TEXT,
  NameKey    TEXT
);
CREATE INDEX StudiesOfPatient ON StudyList (FKeyPatID1, StudyDate, StudyUID);
CREATE INDEX StudiesByName ON StudyList
  (NameKey, LastName, FirstName, FKeyPatID1, StudyDate, StudyUID, Birthdate, Sex, Listed);
CREATE INDEX StudiesOfPeriod ON StudyList
  (StudyDate, FKeyPatID1, StudyUID, LastName, FirstName, Birthdate, Sex, Listed, NameKey);

CREATE TRIGGER StudyListImageAdded AFTER INSERT ON Images
WHEN new.FKeyPatID1 IS NOT NULL BEGIN
  INSERT INTO StudyList (FKeyPatID1, StudyUID, StudyDate, Images, Listed, LastName,
                         FirstName, Birthdate, Sex, NameKey)
    SELECT new.FKeyPatID1, new.StudyUID, new.StudyDate, 0, p.PATID IS NOT NULL, p.LastName,
           p.FirstName, p.Birthdate, p.Sex, p.NameKey
    FROM (SELECT 1) LEFT JOIN Patient p ON p.PATID = new.FKeyPatID1
    WHERE NOT EXISTS (SELECT 1 FROM StudyList WHERE FKeyPatID1 = new.FKeyPatID1
                        AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID);
  UPDATE StudyList SET Images = Images + 1 WHERE FKeyPatID1 = new.FKeyPatID1
    AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID;
END;

CREATE TRIGGER StudyListImageRemoved AFTER DELETE ON Images
WHEN old.FKeyPatID1 IS NOT NULL BEGIN
  UPDATE StudyList SET Images = Images - 1 WHERE FKeyPatID1 = old.FKeyPatID1
    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID;
  DELETE FROM StudyList WHERE FKeyPatID1 = old.FKeyPatID1
    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID AND Images <= 0;
END;

-- An image moved to another patient (a correction) or given another study or date
-- leaves its old study and joins its new one.
CREATE TRIGGER StudyListImageChanged AFTER UPDATE OF FKeyPatID1, StudyUID, StudyDate ON Images
BEGIN
  UPDATE StudyList SET Images = Images - 1 WHERE FKeyPatID1 = old.FKeyPatID1
    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID;
  DELETE FROM StudyList WHERE FKeyPatID1 = old.FKeyPatID1
    AND StudyDate IS old.StudyDate AND StudyUID IS old.StudyUID AND Images <= 0;
  INSERT INTO StudyList (FKeyPatID1, StudyUID, StudyDate, Images, Listed, LastName,
                         FirstName, Birthdate, Sex, NameKey)
    SELECT new.FKeyPatID1, new.StudyUID, new.StudyDate, 0, p.PATID IS NOT NULL, p.LastName,
           p.FirstName, p.Birthdate, p.Sex, p.NameKey
    FROM (SELECT 1) LEFT JOIN Patient p ON p.PATID = new.FKeyPatID1
    WHERE new.FKeyPatID1 IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM StudyList WHERE FKeyPatID1 = new.FKeyPatID1
        AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID);
  UPDATE StudyList SET Images = Images + 1 WHERE FKeyPatID1 = new.FKeyPatID1
    AND StudyDate IS new.StudyDate AND StudyUID IS new.StudyUID;
END;

-- A patient registered after its images, corrected, or deleted: its studies show the
-- patient row as it now is.
CREATE TRIGGER StudyListPatientAdded AFTER INSERT ON Patient BEGIN
  UPDATE StudyList SET Listed = 1, LastName = new.LastName, FirstName = new.FirstName,
    Birthdate = new.Birthdate, Sex = new.Sex, NameKey = new.NameKey
    WHERE FKeyPatID1 = new.PATID;
END;

CREATE TRIGGER StudyListPatientChanged
AFTER UPDATE OF PATID, LastName, FirstName, Birthdate, Sex, NameKey ON Patient BEGIN
  UPDATE StudyList SET Listed = 0, LastName = NULL, FirstName = NULL, Birthdate = NULL,
    Sex = NULL, NameKey = NULL WHERE FKeyPatID1 = old.PATID;
  UPDATE StudyList SET Listed = 1, LastName = new.LastName, FirstName = new.FirstName,
    Birthdate = new.Birthdate, Sex = new.Sex, NameKey = new.NameKey
    WHERE FKeyPatID1 = new.PATID;
END;

CREATE TRIGGER StudyListPatientRemoved AFTER DELETE ON Patient BEGIN
  UPDATE StudyList SET Listed = 0, LastName = NULL, FirstName = NULL, Birthdate = NULL,
    Sex = NULL, NameKey = NULL WHERE FKeyPatID1 = old.PATID;
END;
