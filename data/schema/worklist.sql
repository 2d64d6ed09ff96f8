-- The local appointment list gdt/worklist.dat as the appointment import program
-- writes it; the workstation only reads view_termin. Used to make test and
-- demonstration files.
CREATE TABLE Termin (
  TerminZeit       TEXT,
  LastName         TEXT,
  FirstName        TEXT,
  Birthdate        TEXT,
  PATID            TEXT,
  Sex              TEXT,
  AccessionNumber  TEXT,
  TerminBodypart   TEXT,
  StudyDescription TEXT
);
CREATE VIEW view_termin AS SELECT * FROM Termin;
