create table Lieferanten (Nr integer primary key, Name nvarchar(100), Ort nvarchar(60))
