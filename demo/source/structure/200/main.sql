create table m47.Pruefmittel (id integer primary key, Bezeichnung nvarchar(100), Faellig datetime)
